#include "status/progress.h"

#include <gtest/gtest.h>

#include "status/rfc3339.h"
#include "support/textfmt.h"

using namespace vodarurer;
using namespace std::chrono_literals;

TEST(ProgressSummaryLine, SaysWhatAnAdministratorLooksFor) {
  const auto at = std::chrono::system_clock::time_point(1'700'000'000s);
  const std::string stamp = support::formatLocal(1'700'000'000, "%Y-%m-%d %H:%M:%S");
  status::Progress p;
  EXPECT_EQ(p.summaryLine(), "starting, no sync yet, no controller errors");

  p.recordTick({});
  EXPECT_EQ(p.summaryLine(), "no DNS engine selected, no sync yet, no controller errors");

  p.recordTick({.backend = "BIND", .localZones = 42, .synced = true, .finishedAt = at});
  EXPECT_EQ(p.summaryLine(), "BIND: 42 zones, last sync " + stamp + ", not holding removals, no controller errors");

  // A later tick that did not sync keeps the last successful one.
  p.recordTick({.backend = "BIND", .localZones = 40, .holdingRemovals = true, .finishedAt = at + 60s});
  p.recordControllerFailure("timeout", {});
  p.recordControllerFailure("auth", {});
  EXPECT_EQ(p.summaryLine(),
            "BIND: 40 zones, last sync " + stamp + ", holding removals, last controller error: auth");
  EXPECT_EQ(p.ticks, 3u);
  EXPECT_EQ(p.controllerFailures, (std::map<std::string, std::uint64_t>{{"auth", 1}, {"timeout", 1}}));
}

TEST(ProgressSummaryLine, SaysHowFarAnUploadGot) {
  status::Progress p;
  p.recordTick({.backend = "BIND", .localZones = 1000000, .upload = status::UploadCount{400000, 1000000}});
  p.recordUpload({420000, 1000000});
  EXPECT_EQ(p.summaryLine(),
            "BIND: 1000000 zones, no sync yet, not holding removals, uploading 420000 of 1000000 zones, "
            "no controller errors");
  p.recordTick({.backend = "BIND", .localZones = 1000000, .synced = true});
  EXPECT_EQ(p.summaryLine().find("uploading"), std::string::npos) << "the upload ended with the tick";
}

// What the status file says of the daemon's life, each member only once
// there is something to say.
TEST(ProgressStatusMembers, GrowWithWhatTheDaemonSaw) {
  const auto at = std::chrono::system_clock::time_point(1'767'323'045s);
  status::Progress p;
  p.startedAt = at - 1h;
  p.interval = 60s;
  EXPECT_EQ(p.statusMembers(), (nlohmann::json{{"started_at", status::rfc3339(at - 1h)}, {"interval_seconds", 60}}));

  p.recordTick({.backend = "BIND",
                .localZones = 3,
                .listingComplete = true,
                .holdingRemovals = true,
                .massRemovalHeld = true,
                .slavesCoverage = dns::CoverageVerdict{.slaves = {{.slave = "192.0.2.1",
                                                                   .gaps = {{.reason = dns::CoverageReason::reloadPending,
                                                                             .transfer = true,
                                                                             .notify = true}}}}},
                .upload = status::UploadCount{1, 3},
                .synced = true,
                .finishedAt = at});
  p.recordControllerFailure("tls", at - 5min);
  EXPECT_EQ(p.statusMembers(), (nlohmann::json{{"started_at", status::rfc3339(at - 1h)},
                                               {"interval_seconds", 60},
                                               {"last_sync_at", status::rfc3339(at)},
                                               {"last_controller_error", "tls"},
                                               {"last_controller_error_at", status::rfc3339(at - 5min)},
                                               {"slaves_covered", false},
                                               {"slaves_coverage",
                                                {{"slaves",
                                                  {{{"slave", "192.0.2.1"},
                                                    {"verdict", "not covered"},
                                                    {"gaps",
                                                     {{{"reason", "reload pending"},
                                                       {"transfer", true},
                                                       {"notify", true},
                                                       {"zones", nlohmann::json::array()},
                                                       {"zone_count", 0}}}}}}}}},
                                               {"mass_removal_held", true},
                                               {"activity", "uploading 1 of 3 zones"}}));
}
