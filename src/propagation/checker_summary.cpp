// The summary of what the check holds, counted afresh from the whole table
// (a few milliseconds at 100k zones): every zone at every slave, in the
// state it was last seen in.
#include <algorithm>

#include "propagation/checker.h"
#include "propagation/judge.h"

namespace vodarurer::propagation {

namespace {

// The problems that have lasted longest, at most kListedProblems of them.
class LongestProblems {
 public:
  struct Entry {
    TimePoint since;
    std::size_t zone, slave;
  };
  // Keeps a bounded heap, so that finding the longest needs no sort of all the problems. A full
  // heap turns away an entry no earlier than its top; otherwise the entry goes in and the latest
  // one falls out.
  void offer(const Entry& entry) {
    if (kept_.size() == kListedProblems && !earlier(entry, kept_.front())) return;
    kept_.push_back(entry);
    std::push_heap(kept_.begin(), kept_.end(), earlier);
    if (kept_.size() > kListedProblems) {
      std::pop_heap(kept_.begin(), kept_.end(), earlier);
      kept_.pop_back();
    }
  }
  std::vector<Entry> take() {
    // Puts the earliest since first, so the list begins with the longest-lasting problem. The
    // entries are then moved out, so this is called once, after the last offer.
    std::sort_heap(kept_.begin(), kept_.end(), earlier);
    return std::move(kept_);
  }

 private:
  // The heap's top is the latest kept, the first to go.
  static bool earlier(const Entry& a, const Entry& b) {
    // Pairs whose change was seen together share a time. The zone and slave numbers break the tie,
    // so the choice does not hang on the order of the heap.
    if (a.since != b.since) return a.since < b.since;
    return a.zone != b.zone ? a.zone < b.zone : a.slave < b.slave;
  }
  std::vector<Entry> kept_;
};

}  // namespace

// A value equal to a bound stays in that bound's bucket. One above the last bound lands at index
// kLagBuckets.size(), so counts needs one slot more than there are bounds. A sample is counted in
// one bucket, not cumulatively.
void LagHistogram::add(double seconds) {
  std::size_t bucket = 0;
  while (bucket < kLagBuckets.size() && seconds > kLagBuckets[bucket]) bucket++;
  counts[bucket]++;
  sum += seconds;
  count++;
}

Summary Checker::summary() const {
  const TimePoint now = system_.clock.now();
  Summary out;
  out.checkedAt = checkedAt_;
  out.zones = table_.zoneCount();
  for (std::size_t s = 0; s < table_.slaveCount(); s++) {
    const SlaveRecord& slave = table_.slave(s);
    out.slaves.push_back({.slave = slave.address.shown(), .reachable = !slave.unreachable});
    if (slave.unreachable) {
      out.slaves.back().unreachableSince = wallOf(slave.since);
      out.slaves.back().why = slave.why;
    }
  }
  LongestProblems longest;
  std::optional<TimePoint> worst;
  for (std::size_t z = 0; z < table_.zoneCount(); z++) {
    bool problem = false;
    for (std::size_t s = 0; s < table_.slaveCount(); s++) {
      const PairRecord& pair = table_.pair(z, s);
      const PairState state = table_.effectiveState(z, s);
      countOf(out.pairs, state)++;
      countOf(out.slaves[s].zones, state)++;
      if (state == PairState::unreachable) {
        // Judged by how long the slave itself has been silent, not by the pair's own time. The
        // pair then skips the worst lag and the list of problems.
        problem = problem || now - table_.slave(s).since >= options_.grace;
        continue;
      }
      // Pairs still within the grace count here too; those ahead do not, as they are not waiting
      // for a change.
      if ((state == PairState::behind || state == PairState::missing) && (!worst || pair.since < *worst)) {
        worst = pair.since;
      }
      if (!isProblem(pair, now, options_.grace)) continue;
      problem = true;
      longest.offer({pair.since, z, s});
    }
    // Adds 1 at most, however many slaves the zone has trouble at.
    out.problemZones += problem;
  }
  if (worst) out.worstLag = std::chrono::duration_cast<std::chrono::seconds>(now - *worst);
  for (const auto& entry : longest.take()) {
    const ZoneRecord& zone = table_.record(entry.zone);
    const PairRecord& pair = table_.pair(entry.zone, entry.slave);
    ProblemPair problem{.zone = std::string(table_.zone(entry.zone)),
                        .slave = table_.slave(entry.slave).address.shown(),
                        .state = pair.state,
                        .since = wallOf(pair.since)};
    if (pair.hasSerial) problem.serial = pair.serial;
    if (zone.hasLocal) problem.localSerial = zone.localSerial;
    if (pair.state == PairState::missing) problem.reason = answerText({pair.reason});
    out.problems.push_back(std::move(problem));
  }
  out.latest.assign(latest_.begin(), latest_.end());
  out.lags = lags_;
  out.roundQueries = roundQueries_;
  out.roundSeconds = roundSeconds_;
  out.queriesTotal = queriesTotal_;
  out.localSource = localSource_;
  return out;
}

}  // namespace vodarurer::propagation
