// The propagation check's metrics as Prometheus's own checker reads them.
#include <gtest/gtest.h>

#include "metrics/propagation.h"
#include "promtool.h"

using namespace vodarurer;
using namespace std::chrono_literals;
using namespace vodarurer::propagation;

// Fills a summary by hand, with one slave that answers and one that does not, and checks the
// rendered text both with promtool and sample by sample.
TEST(PropagationMetrics, EveryStateAtEverySlaveAndTheTimesTaken) {
  Summary s;
  EXPECT_EQ(metrics::renderPropagation(s), "");  // before the first round

  s.checkedAt = WallTime(1'700'000'000s);
  s.zones = 3;
  // The zone counts go by state: position 1 is in_sync (2 zones), position 2 is behind (1) and the
  // last is unreachable (3). The second slave's address has brackets and a port, which must reach
  // the label unchanged.
  s.slaves = {{.slave = "192.0.2.1", .zones = {0, 2, 1, 0, 0, 0}},
              {.slave = "[2001:db8::1]:5300", .reachable = false, .zones = {0, 0, 0, 0, 0, 3}}};
  s.problemZones = 3;
  s.worstLag = 720s;
  // Buckets are cumulative: 2 s falls within le="5", 70 s first within le="120", so the counts go
  // 1, 1, 2 and the sum is 72. The second slave gets no lag, yet its histogram must be there with
  // a count of 0.
  s.lags["192.0.2.1"].add(2);
  s.lags["192.0.2.1"].add(70);
  s.queriesTotal = 42;
  s.roundSeconds = 0.25;
  const std::string text = metrics::renderPropagation(s);
  EXPECT_EQ(testutil::promtoolFindings(text), "") << text;
  for (const char* sample : {
           "vodarurer_propagation_zones{slave=\"192.0.2.1\",state=\"in_sync\"} 2\n",
           "vodarurer_propagation_zones{slave=\"192.0.2.1\",state=\"behind\"} 1\n",
           "vodarurer_propagation_zones{slave=\"192.0.2.1\",state=\"missing\"} 0\n",
           "vodarurer_propagation_zones{slave=\"[2001:db8::1]:5300\",state=\"unreachable\"} 3\n",
           "vodarurer_propagation_slave_up{slave=\"192.0.2.1\"} 1\n",
           "vodarurer_propagation_slave_up{slave=\"[2001:db8::1]:5300\"} 0\n",
           "vodarurer_propagation_problem_zones 3\n",
           "vodarurer_propagation_worst_lag_seconds 720\n",
           "vodarurer_propagation_seconds_bucket{slave=\"192.0.2.1\",le=\"5\"} 1\n",
           "vodarurer_propagation_seconds_bucket{slave=\"192.0.2.1\",le=\"60\"} 1\n",
           "vodarurer_propagation_seconds_bucket{slave=\"192.0.2.1\",le=\"120\"} 2\n",
           "vodarurer_propagation_seconds_bucket{slave=\"192.0.2.1\",le=\"+Inf\"} 2\n",
           "vodarurer_propagation_seconds_sum{slave=\"192.0.2.1\"} 72\n",
           "vodarurer_propagation_seconds_count{slave=\"[2001:db8::1]:5300\"} 0\n",
           "vodarurer_propagation_queries_total 42\n",
           "vodarurer_propagation_last_round_timestamp_seconds 1700000000\n",
       }) {
    EXPECT_NE(text.find(sample), std::string::npos) << sample << "\nin\n" << text;
  }
}
