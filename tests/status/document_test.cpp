/*
 * Builds a status::Progress by hand from ticks, upload counts and controller failures, then
 * compares the JSON that statusDocument and tickMembers make of it. The Progress is the only
 * state: the record calls change it, and the two functions are asked for its current content. The
 * order of the calls matters, since a later tick replaces what an earlier one said, while one
 * marked betweenTicks renews the zone members and leaves the slaves' coverage and the propagation
 * round as they were.
 */
#include "status/document.h"

#include <gtest/gtest.h>

#include "propagation/status_member.h"
#include "status/rfc3339.h"

using namespace vodarurer;
using namespace std::chrono_literals;

// What the status file says of the daemon's life, each member only once
// there is something to say.
TEST(StatusDocument, GrowsWithWhatTheDaemonSaw) {
  const auto at = std::chrono::system_clock::time_point(1'767'323'045s);
  status::Progress p{.version = "2026.01.02.0304"};
  p.startedAt = at - 1h;
  p.interval = 60s;
  // The whole object is compared, so a member written too early, even as null or false, fails the
  // test just as a missing one does.
  EXPECT_EQ(status::statusDocument(p), (nlohmann::json{{"version", "2026.01.02.0304"},
                                                       {"started_at", status::rfc3339(at - 1h)},
                                                       {"interval_seconds", 60}}));

  // One tick that sets nearly everything. The single gap makes slaves_covered false, the upload
  // count {1, 3} becomes "uploading 1 of 3 zones", and synced together with finishedAt gives
  // last_sync_at.
  p.recordTick({.backend = "BIND",
                .localZones = 3,
                .listingComplete = true,
                .holdingRemovals = true,
                .massRemovalHeld = true,
                .zonesPendingUpload = 2,
                .slavesCoverage = dns::CoverageVerdict{.slaves = {{.slave = "192.0.2.1",
                                                                   .gaps = {{.reason = dns::CoverageReason::reloadPending,
                                                                             .transfer = true,
                                                                             .notify = true}}}}},
                .upload = status::UploadCount{1, 3},
                .synced = true,
                .finishedAt = at});
  // The failure carries its own time, five minutes before the sync ended, and is still told after
  // that sync.
  p.recordControllerFailure("tls", at - 5min);
  // Member order does not matter here, as nlohmann::json compares objects by key. The extra braces
  // around the slave and around the gap make arrays of one object each. A gap that names no zones
  // still writes an empty "zones" and a zone_count of 0.
  EXPECT_EQ(status::statusDocument(p), (nlohmann::json{{"version", "2026.01.02.0304"},
                                                       {"backend", "BIND"},
                                                       {"local_zones", 3},
                                                       {"listing_complete", true},
                                                       {"holding_removals", true},
                                                       {"zones_pending_upload", 2},
                                                       {"started_at", status::rfc3339(at - 1h)},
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
                                                       {"listing_quiet", true},
                                                       {"activity", "uploading 1 of 3 zones"}}));
}

// A tick says what it compared; one without an engine, only the version. A
// sync of a change between ticks tells of the zones anew and leaves the
// tick's word on the slaves.
TEST(StatusDocument, TheTickMembersAreTheLatestTicksOrSyncs) {
  status::Progress p{.version = "v"};
  EXPECT_EQ(status::tickMembers(p), (nlohmann::json{{"version", "v"}}));
  // Until the first tick ends (a first upload may take long), the engine
  // start-up chose; the tick's word then.
  p.engine = "BIND";
  // An upload count alone adds nothing to the tick members: the zone figures wait for a tick.
  p.recordUpload({1000, 50000});
  EXPECT_EQ(status::tickMembers(p), (nlohmann::json{{"version", "v"}, {"backend", "BIND"}}));
  p.recordTick(
      {.backend = "BIND", .localZones = 5, .listingComplete = true, .slavesCoverage = dns::CoverageVerdict{}});
  // Gives no slavesCoverage, so the empty verdict of the tick before must survive it, while
  // local_zones goes from 5 to 4 and listing_complete turns false.
  p.recordTick({.backend = "BIND",
                .localZones = 4,
                .listingComplete = false,
                .holdingRemovals = true,
                .zonesPendingUpload = 1,
                .betweenTicks = true});
  EXPECT_EQ(status::tickMembers(p), (nlohmann::json{{"version", "v"},
                                                    {"backend", "BIND"},
                                                    {"local_zones", 4},
                                                    {"listing_complete", false},
                                                    {"holding_removals", true},
                                                    {"zones_pending_upload", 1}}));
  // A verdict with no slaves and no failure counts as covered.
  EXPECT_EQ(status::statusDocument(p)["slaves_covered"], true);
  // A tick without a backend clears the zone members, and the engine set at start-up no longer
  // stands in for it: only the version is left.
  p.recordTick({});
  EXPECT_EQ(status::tickMembers(p), (nlohmann::json{{"version", "v"}}));
  EXPECT_FALSE(status::statusDocument(p).contains("mass_removal_held"));
}

// The propagation check's member is the latest tick's round: a sync between
// ticks runs none and leaves it, a daemon with the check off writes none.
TEST(StatusDocument, ThePropagationMemberIsTheLatestTicks) {
  status::Progress p{.version = "v"};
  p.recordTick({.backend = "BIND", .localZones = 5});
  // A tick that brings no propagation summary leaves the key out altogether.
  EXPECT_FALSE(status::statusDocument(p).contains(propagation::kStatusKey));

  propagation::Summary found;
  found.checkedAt = std::chrono::system_clock::time_point(1'767'323'045s);
  found.zones = 5;
  found.problemZones = 1;
  p.recordTick({.backend = "BIND", .localZones = 5, .propagation = found});
  // The new zone count, 6 instead of 5, shows below that this sync was recorded although the
  // propagation member did not change.
  p.recordTick({.backend = "BIND", .localZones = 6, .betweenTicks = true});
  const nlohmann::json document = status::statusDocument(p);
  // Must stop the test on failure: operator[] on a const json has no defined result for a missing
  // key.
  ASSERT_TRUE(document.contains(propagation::kStatusKey));
  // Compared with statusMember's own result, so this checks which round is told and not how the
  // member is laid out.
  EXPECT_EQ(document[propagation::kStatusKey], propagation::statusMember(found));
  EXPECT_EQ(document["local_zones"], 6);
}
