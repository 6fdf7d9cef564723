/*
 * Turns a summary of the propagation check into metric text, one family after another in a local
 * Families buffer. The state and reachability gauges walk the summary's slaves, while renderLags
 * also takes in slaves known only from their recorded lags. Slave names pass through slaveLabel
 * throughout, so that one slave carries the same label in each family.
 */
#include "metrics/propagation.h"

#include <set>

#include <fmt/format.h>

#include "metrics/families.h"

namespace vodarurer::metrics {

namespace {

using propagation::Summary;

// Returned without braces, so that callers can add a second label such as state or le beside it.
std::string slaveLabel(const std::string& slave) { return fmt::format("slave=\"{}\"", labelValue(slave)); }

void renderLags(Families& out, const Summary& summary) {
  // The union of both sources, sorted and without duplicates: a slave with no lags yet gets an
  // empty histogram, and one that has left the slave list keeps its recorded lags.
  std::set<std::string> slaves;
  for (const auto& slave : summary.slaves) slaves.insert(slave.slave);
  for (const auto& [slave, lags] : summary.lags) slaves.insert(slave);
  const char* name = "vodarurer_propagation_seconds";
  out.family(name, "histogram",
             "Time from a zone's upload, or its serial change as the check saw it, to the slave serving it.");
  for (const auto& slave : slaves) {
    const auto it = summary.lags.find(slave);
    const propagation::LagHistogram lags = it == summary.lags.end() ? propagation::LagHistogram{} : it->second;
    // counts holds each bucket's own lags, but the format wants running totals: counts of 2, 3 and
    // 1 are written as 2, 5 and 6. The +Inf bucket takes the overall count, the same value as
    // _count, as the format requires.
    std::uint64_t below = 0;
    for (std::size_t b = 0; b < propagation::kLagBuckets.size(); b++) {
      below += lags.counts[b];
      out.sample(fmt::format("{}_bucket", name), below,
                 fmt::format("{{{},le=\"{}\"}}", slaveLabel(slave), propagation::kLagBuckets[b]));
    }
    out.sample(fmt::format("{}_bucket", name), lags.count, fmt::format("{{{},le=\"+Inf\"}}", slaveLabel(slave)));
    out.sample(fmt::format("{}_sum", name), lags.sum, fmt::format("{{{}}}", slaveLabel(slave)));
    out.sample(fmt::format("{}_count", name), lags.count, fmt::format("{{{}}}", slaveLabel(slave)));
  }
}

}  // namespace

std::string renderPropagation(const Summary& summary) {
  // The last family below dereferences checkedAt and relies on this return.
  if (!summary.checkedAt) return "";
  Families out;
  out.family("vodarurer_propagation_zones", "gauge", "Zones in each propagation state at each slave, as last asked.");
  for (const auto& slave : summary.slaves) {
    for (auto state : propagation::kPairStates) {
      out.sample("vodarurer_propagation_zones", propagation::countOf(slave.zones, state),
                 fmt::format("{{{},state=\"{}\"}}", slaveLabel(slave.slave), propagation::stateKey(state)));
    }
  }
  out.family("vodarurer_propagation_slave_up", "gauge", "1 when the slave answered the last round that asked it.");
  // A second loop over the same slaves, because a family's samples must stay together under its
  // own header.
  for (const auto& slave : summary.slaves) {
    out.sample("vodarurer_propagation_slave_up", int(slave.reachable), fmt::format("{{{}}}", slaveLabel(slave.slave)));
  }
  out.single("vodarurer_propagation_problem_zones", "gauge",
             "Zones a slave is ahead of, or behind, missing or unreachable for longer than the grace.",
             summary.problemZones);
  out.single("vodarurer_propagation_worst_lag_seconds", "gauge",
             "The longest a slave has gone without a zone's current serial; 0 when none lacks one.",
             summary.worstLag ? summary.worstLag->count() : 0);
  renderLags(out, summary);
  out.single("vodarurer_propagation_queries_total", "counter", "SOA queries the check sent, local ones included.",
             summary.queriesTotal);
  out.single("vodarurer_propagation_round_duration_seconds", "gauge", "How long the last round of the check took.",
             summary.roundSeconds);
  out.single("vodarurer_propagation_last_round_timestamp_seconds", "gauge",
             "When the last round of the check ended, in seconds since the epoch.",
             std::chrono::duration<double>(summary.checkedAt->time_since_epoch()).count());
  return out.take();
}

}  // namespace vodarurer::metrics
