/*
 * Judges a status snapshot and words the result as one monitoring line. checkSnapshot gathers the
 * problems in a fixed order, each able to raise the state but not to lower it, then adds the
 * engine, the sync and the performance data. A running daemon with a stale file ends the check
 * early, with a critical line that has no performance data. The limits are taken as given there;
 * thresholdsProblem is what tests them.
 */
#include "status/check.h"

#include <fmt/format.h>

#include <algorithm>
#include <vector>

#include "status/describe.h"
#include "support/textfmt.h"

namespace vodarurer::status {

namespace {

// The reasons the status file gives, each once: " (zone lists, reload pending)".
std::string coverageReasons(const Snapshot& s) {
  if (!s.slavesCoverage) return "";
  std::vector<std::string> reasons;
  if (!s.slavesCoverage->failure.empty()) reasons.emplace_back("check failed");
  for (const auto& slave : s.slavesCoverage->slaves) {
    for (const auto& gap : slave.gaps) {
      const std::string name(dns::coverageReasonName(gap.reason));
      // Several slaves may share a reason; it is named once, where it first turned up.
      if (std::find(reasons.begin(), reasons.end(), name) == reasons.end()) reasons.push_back(name);
    }
  }
  return reasons.empty() ? "" : " (" + support::join(reasons, ", ") + ")";
}

// Indexed by the value of CheckState, so the order here must follow the enum.
constexpr const char* kStateNames[] = {"OK", "WARNING", "CRITICAL", "UNKNOWN"};

std::string checkLine(CheckState state, const std::string& text) {
  return fmt::format("VODARURER {} - {}", kStateNames[int(state)], text);
}

// Cuts off fractions: 59.9s counts as 59.
std::int64_t wholeSeconds(std::chrono::system_clock::duration d) {
  return std::chrono::duration_cast<std::chrono::seconds>(d).count();
}

}  // namespace

// Critical must lie strictly above warning: with 3 and 3 no sync age could be a warning without
// being critical already.
std::optional<std::string> thresholdsProblem(const CheckThresholds& limits) {
  if (limits.warning < 1 || limits.critical <= limits.warning) {
    return fmt::format("--warning ({}) must be at least 1 and below --critical ({})", limits.warning,
                       limits.critical);
  }
  if (limits.stale < 1) return fmt::format("--stale ({}) must be at least 1", limits.stale);
  if (limits.problemZones < 0) {
    return fmt::format("--{} ({}) must be 0 or more", propagation::kProblemZonesFlag, limits.problemZones);
  }
  return std::nullopt;
}

CheckResult unknownCheck(const std::string& why) { return {CheckState::unknown, checkLine(CheckState::unknown, why)}; }

CheckResult checkSnapshot(const Snapshot& s, bool daemonRunning, TimePoint now, const CheckThresholds& limits) {
  const auto interval = s.interval;
  const auto statusAge = now - s.updatedAt;
  const auto syncAge = now - syncBase(s);
  std::vector<std::string> problems;
  CheckState state = CheckState::ok;
  // Keeps the worst state by its number, so the order of the calls decides only the order of the
  // texts: a warning after a critical is still listed, and the state stays critical.
  auto raise = [&](CheckState to, std::string problem) {
    if (int(to) > int(state)) state = to;
    problems.push_back(std::move(problem));
  };

  // A daemon known to be gone is the news, however old its file.
  if (!daemonRunning) {
    // Unlike the stale case below, this does not return: the sync age and the other problems are
    // still told.
    raise(CheckState::critical, fmt::format("daemon not running (pid {})", s.pid));
  } else if (statusAge > interval * limits.stale) {
    // Alive but silent: the daemon writes the file after every tick, so a
    // loop that stopped (a hang, a lock never freed) is the news, and the
    // file's other words are too old to stand.
    return {CheckState::critical,
            checkLine(CheckState::critical,
                      fmt::format("daemon running but its status file not updated for {} (more than {} intervals "
                                  "of {}): hung?",
                                  ageText(statusAge), limits.stale, support::formatDuration(interval)))};
  }
  const std::string syncText = s.lastSync ? "last sync " + ageText(syncAge) + " ago"
                                          : "no sync in the " + ageText(syncAge) + " since the start";
  // Critical is tried first, since an age beyond it is beyond warning too. With a 60s interval and
  // limits 3 and 10, 180s is not overdue yet, 200s gives 3 and 700s gives 10. The number also
  // serves as the limit named in the text.
  const std::int64_t overdue = syncAge > interval * limits.critical  ? limits.critical
                               : syncAge > interval * limits.warning ? limits.warning
                                                                     : 0;
  if (overdue > 0) {
    raise(overdue == limits.critical ? CheckState::critical : CheckState::warning,
          fmt::format("{} (more than {} intervals)", syncText, overdue));
  }
  if (s.holdingRemovals.value_or(false)) raise(CheckState::warning, "removals held (" + holdReason(s) + ")");
  // An empty optional does not equal false, so coverage that was not checked raises nothing.
  if (s.slavesCovered == false) raise(CheckState::warning, "slaves not covered" + coverageReasons(s));
  const propagation::PropagationCheck propagated =
      s.propagation ? propagation::checkPropagation(*s.propagation, limits.problemZones)
                    : propagation::PropagationCheck{};
  if (propagated.warning) raise(CheckState::warning, propagated.problem);

  std::string text = problems.empty() ? "" : support::join(problems, ", ") + "; ";
  text += engineText(s);
  // When overdue, the sync text already stands among the problems.
  if (overdue == 0) text += ", " + syncText;
  if (!s.activity.empty()) text += ", " + s.activity;

  // Each value is followed by its warning, critical and minimum. With a 60s interval and the
  // default limits, a sync 200s old gives sync_age=200s;180;600;0. The warning field of status_age
  // is empty because a stale file is critical at once.
  std::string perf = fmt::format("sync_age={}s;{};{};0 status_age={}s;;{};0", wholeSeconds(syncAge),
                                 wholeSeconds(interval * limits.warning), wholeSeconds(interval * limits.critical),
                                 wholeSeconds(statusAge), wholeSeconds(interval * limits.stale));
  // A value the snapshot lacks is left out, so that unknown is not graphed as 0.
  if (s.localZones) perf += fmt::format(" zones={};;;0", *s.localZones);
  if (s.pendingUploads) perf += fmt::format(" pending_uploads={};;;0", *s.pendingUploads);
  // The cast prints 0 or 1, where a bool would be formatted as true or false.
  if (s.holdingRemovals) perf += fmt::format(" removals_held={};;;0;1", int(*s.holdingRemovals));
  if (s.slavesCovered) perf += fmt::format(" slaves_covered={};;;0;1", int(*s.slavesCovered));
  perf += propagated.perfData;
  return {state, checkLine(state, text + " | " + perf)};
}

}  // namespace vodarurer::status
