#include "status/progress.h"

#include <gtest/gtest.h>

#include "support/textfmt.h"

using namespace vodarurer;
using namespace std::chrono_literals;

TEST(ProgressSummaryLine, SaysWhatAnAdministratorLooksFor) {
  const auto at = std::chrono::system_clock::time_point(1'700'000'000s);
  // The summary shows local time, so the expected stamp is formatted at run time and the test
  // passes in any time zone.
  const std::string stamp = support::formatLocal(1'700'000'000, "%Y-%m-%d %H:%M:%S");
  status::Progress p;
  EXPECT_EQ(p.summaryLine(), "starting, no sync yet, no controller errors");

  // Even a tick without an engine ends the "starting" phase.
  p.recordTick({});
  EXPECT_EQ(p.summaryLine(), "no DNS engine selected, no sync yet, no controller errors");

  p.recordTick({.backend = "BIND", .localZones = 42, .synced = true, .finishedAt = at});
  EXPECT_EQ(p.summaryLine(), "BIND: 42 zones, last sync " + stamp + ", not holding removals, no controller errors");

  // A later tick that did not sync keeps the last successful one.
  p.recordTick({.backend = "BIND", .localZones = 40, .holdingRemovals = true, .finishedAt = at + 60s});
  // The sentence names the latest failure, auth, while the counters keep one entry per kind.
  p.recordControllerFailure("timeout", {});
  p.recordControllerFailure("auth", {});
  EXPECT_EQ(p.summaryLine(),
            "BIND: 40 zones, last sync " + stamp + ", holding removals, last controller error: auth");
  // The tick that did not sync is counted as well.
  EXPECT_EQ(p.ticks, 3u);
  EXPECT_EQ(p.controllerFailures, (std::map<std::string, std::uint64_t>{{"auth", 1}, {"timeout", 1}}));
}

// Slaves that the server does not serve are told, and why when the server
// has yet to take up the edit; a sync between ticks checks no coverage and
// leaves the tick's word on it.
TEST(ProgressSummaryLine, SaysWhenTheSlavesAreNotCovered) {
  const auto notCovered = [](dns::CoverageReason reason) {
    dns::SlaveVerdict slave{.slave = "192.0.2.1"};
    dns::addGap(slave, reason, true, true);
    return dns::CoverageVerdict{.slaves = {slave}};
  };
  status::Progress p;
  const std::string head = "PowerDNS: 3 zones, no sync yet, not holding removals";
  p.recordTick({.backend = "PowerDNS", .localZones = 3, .slavesCoverage = notCovered(dns::CoverageReason::serverLists)});
  EXPECT_EQ(p.summaryLine(), head + ", slaves not covered, no controller errors");
  p.recordTick({.backend = "PowerDNS", .localZones = 3, .betweenTicks = true});
  EXPECT_EQ(p.summaryLine(), head + ", slaves not covered, no controller errors");
  p.recordTick({.backend = "PowerDNS", .localZones = 3, .slavesCoverage = notCovered(dns::CoverageReason::reloadPending)});
  EXPECT_EQ(p.summaryLine(), head + ", slaves not covered (reload pending), no controller errors");
  p.recordTick({.backend = "PowerDNS", .localZones = 3, .slavesCoverage = dns::CoverageVerdict{.failure = "no pdns.conf"}});
  EXPECT_EQ(p.summaryLine(), head + ", slaves not covered, no controller errors") << "a check that failed covers none";
  p.recordTick({.backend = "PowerDNS", .localZones = 3, .slavesCoverage = dns::CoverageVerdict{}});
  EXPECT_EQ(p.summaryLine(), head + ", no controller errors");
}

// Only a tick, whose heartbeat the controller answered, is a successful
// sync: a sync of a change between ticks that had nothing to send heard
// nothing from the controller.
TEST(ProgressSummaryLine, ASyncBetweenTicksIsNoSuccessfulSync) {
  const auto at = std::chrono::system_clock::time_point(1'700'000'000s);
  status::Progress p;
  p.recordTick({.backend = "BIND", .localZones = 3, .synced = true, .finishedAt = at, .betweenTicks = true});
  EXPECT_FALSE(p.lastSync);
  p.recordTick({.backend = "BIND", .localZones = 3, .synced = true, .finishedAt = at + 60s});
  p.recordTick({.backend = "BIND", .localZones = 3, .synced = true, .finishedAt = at + 70s, .betweenTicks = true});
  EXPECT_EQ(p.lastSync, at + 60s);
  EXPECT_EQ(p.changeSyncs, 2u);
}

TEST(ProgressSummaryLine, SaysHowFarAnUploadGot) {
  status::Progress p;
  p.recordTick({.backend = "BIND", .localZones = 1000000, .upload = status::UploadCount{400000, 1000000}});
  // An upload reports between ticks and overwrites the count the tick brought: 400000 becomes
  // 420000, with no new tick needed.
  p.recordUpload({420000, 1000000});
  EXPECT_EQ(p.summaryLine(),
            "BIND: 1000000 zones, no sync yet, not holding removals, uploading 420000 of 1000000 zones, "
            "no controller errors");
  // This tick carries no upload count, and that is what clears the earlier one.
  p.recordTick({.backend = "BIND", .localZones = 1000000, .synced = true});
  EXPECT_EQ(p.summaryLine().find("uploading"), std::string::npos) << "the upload ended with the tick";
}
