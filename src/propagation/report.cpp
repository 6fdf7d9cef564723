/*
 * Turns a propagation Summary into the one-line status text and into the check's warning and
 * performance data. Both entry points return early while checkedAt is empty, so neither reports
 * figures before a round has finished. Durations are worked out against the wall time the caller
 * passes in, while the check needs only the summary and its threshold.
 */
#include "propagation/report.h"

#include <fmt/format.h>

#include "support/textfmt.h"

namespace vodarurer::propagation {

namespace {

std::string forText(WallTime since, WallTime now) {
  const auto age = std::chrono::duration_cast<std::chrono::seconds>(now - since);
  // A start later than now, as after the wall clock was set back, reads as zero instead of a
  // negative duration.
  return support::formatDuration(std::max(age, std::chrono::seconds(0)));
}

std::string plural(std::size_t n, const char* one, const char* many) {
  return fmt::format("{} {}", n, n == 1 ? one : many);
}

std::string countsText(const StateCounts& counts) {
  std::vector<std::string> parts;
  for (auto state : kPairStates) {
    // States without pairs are left out, so the text is empty when no pair is counted.
    if (countOf(counts, state) > 0) parts.push_back(fmt::format("{} {}", countOf(counts, state), stateText(state)));
  }
  return support::join(parts, ", ");
}

}  // namespace

std::string statusLine(const Summary& s, WallTime now) {
  if (!s.checkedAt) return "propagation: not checked yet";
  std::string out = fmt::format("propagation: {} at {}: {}", plural(s.zones, "zone", "zones"),
                                plural(s.slaves.size(), "slave", "slaves"), countsText(s.pairs));
  if (s.problemZones > 0) out += "; " + plural(s.problemZones, "problem zone", "problem zones");
  if (s.worstLag) {
    // The semicolon opens this part when no problem zones were told before it; otherwise the lag
    // continues their part after a comma.
    out += fmt::format("{}worst lag {}", s.problemZones > 0 ? ", " : "; ", support::formatDuration(*s.worstLag));
  }
  if (!s.problems.empty()) {
    const ProblemPair& p = s.problems.front();
    out += fmt::format(": {} {} at {}", support::logText(p.zone), pairText(p.state, p.serial, p.localSerial, p.reason),
                       p.slave);
    if (p.state != PairState::ahead) out += " for " + forText(p.since, now);
  }
  for (const auto& slave : s.slaves) {
    if (slave.reachable) continue;
    out += fmt::format("; slave {} {}", slave.slave, pairText(PairState::unreachable, {}, {}, slave.why));
    if (slave.unreachableSince) out += " for " + forText(*slave.unreachableSince, now);
  }
  return out;
}

PropagationCheck checkPropagation(const Summary& s, std::int64_t warnAt) {
  PropagationCheck out;
  if (!s.checkedAt) return out;
  // Without the test for warnAt > 0, a threshold of 0 would warn even with no problem zones.
  out.warning = warnAt > 0 && s.problemZones >= std::size_t(warnAt);
  if (out.warning) {
    out.problem = fmt::format("{} not served current by every slave", plural(s.problemZones, "zone", "zones"));
  }
  // With warnings off the threshold field stays empty: two problem zones give "
  // problem_zones=2;;;0".
  out.perfData = fmt::format(" problem_zones={};{};;0", s.problemZones, warnAt > 0 ? std::to_string(warnAt) : "");
  if (s.worstLag) out.perfData += fmt::format(" worst_lag={}s;;;0", s.worstLag->count());
  return out;
}

}  // namespace vodarurer::propagation
