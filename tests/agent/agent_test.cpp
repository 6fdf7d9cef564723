#include "agent/agent.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "agent/beat_schedule.h"
#include "fakes.h"
#include "logging/logging.h"
#include "status/document.h"
#include "support/textfmt.h"
#include "testutil/fake_clock.h"
#include "testutil/memory_files.h"

using namespace vodarurer;
using namespace vodarurer::agent;
using namespace vodarurer::agent::testing;

namespace {

// Numbers run from 0, so zoneNames("z", 3) gives z0.example to z2.example. A shorter list is a
// prefix of a longer one with the same prefix, which lets a test make the tail vanish by resizing
// or by asking for fewer.
std::vector<std::string> zoneNames(const std::string& prefix, int n) {
  std::vector<std::string> out;
  for (int i = 0; i < n; i++) out.push_back(prefix + std::to_string(i) + ".example");
  return out;
}

// How many of the lines logged are exactly this one.
std::size_t linesSaying(const logging::Capture& log, std::string_view line) {
  const std::vector<std::string> lines = log.lines();
  return std::size_t(std::count(lines.begin(), lines.end(), line));
}

constexpr const char* kVersion = "2026.01.02.0304";

// An agent over a fake controller and a fake BIND backend, with the panel
// and the owners kept in memory; each tick's record is kept, and what the
// status file says of it.
struct AgentFixture : ::testing::Test {
  std::shared_ptr<FakeController> ctrl = std::make_shared<FakeController>();
  std::shared_ptr<FakeBackend> backend = std::make_shared<FakeBackend>();
  std::unique_ptr<Agent> agent;
  std::vector<status::TickSummary> ticks;
  std::vector<nlohmann::json> statuses;  // the status file's tick members, tick by tick
  status::Progress progress;
  // Called after each tick was kept.
  std::function<void(const status::TickSummary&)> onTick;
  testutil::FakeClock clock;
  testutil::MemoryFiles files;
  logging::Capture log;

  void SetUp() override { make(backend); }

  void make(std::shared_ptr<FakeBackend> b, std::int64_t interval = 60, bool spreadBeats = false) {
    config::Config cfg;
    cfg.Interval = interval;
    cfg.SpreadBeats = spreadBeats;
    cfg.Controller = "controller.example.net";
    const support::System system{.clock = clock, .files = files};
    agent = std::make_unique<Agent>(ctrl, keptEngine(b, cfg, system),
                                    Metadata{kVersion, "2026-01-02T03:04:05", "abcdef1"}, cfg, system);
    agent->detectPanel = [] { return std::string("N/A"); };
    agent->buildOwners = [](const std::vector<std::string>& zones, const std::string&) {
      controller::OwnerMap m;
      for (const auto& z : zones) m[z] = "owner-of-" + z;
      return m;
    };
    progress = {.version = kVersion};
    agent->watch.ticked = [this](const status::TickSummary& t) {
      ticks.push_back(t);
      progress.recordTick(t);
      statuses.push_back(status::tickMembers(progress));
      if (onTick) onTick(t);
    };
  }

  void tick() { agent->tick(); }
  const nlohmann::json& status() const { return statuses.back(); }
};

}  // namespace

TEST_F(AgentFixture, FirstTickUploadsEveryZoneWithItsOwner) {
  backend->zones = {"a.example", "b.example", "c.example"};
  tick();
  ASSERT_EQ(ctrl->uploads.size(), 1u);
  EXPECT_EQ(ctrl->uploads[0], backend->zones);
  EXPECT_EQ(ctrl->uploadOwners[0].at("b.example"), "owner-of-b.example");
  EXPECT_TRUE(ctrl->removals.empty());
  EXPECT_EQ(status()["local_zones"], 3);
  EXPECT_EQ(status()["listing_complete"], true);
  EXPECT_EQ(status()["holding_removals"], false);
  EXPECT_EQ(status()["backend"], "BIND");
  EXPECT_EQ(status()["version"], "2026.01.02.0304");
  EXPECT_TRUE(log.contains("[zones] New zones detected: [a.example b.example c.example]"));
  EXPECT_EQ(ticks.back().zonesUploaded, 3u);

  tick();  // nothing changed: nothing sent
  EXPECT_EQ(ctrl->uploads.size(), 1u);
}

TEST_F(AgentFixture, AddedAndRemovedZonesFollowTheListing) {
  backend->zones = {"a.example", "b.example"};
  tick();
  backend->zones = {"a.example", "c.example"};
  tick();
  ASSERT_EQ(ctrl->uploads.size(), 2u);
  EXPECT_EQ(ctrl->uploads[1], std::vector<std::string>{"c.example"});
  // Gone from one listing: removed when the next one misses it too.
  EXPECT_TRUE(ctrl->removals.empty());
  EXPECT_TRUE(
      log.contains("[zones] Zones gone from the listing, removed when the next listing misses them too: [b.example]"));
  EXPECT_EQ(status()["holding_removals"], false) << "no hold of the listing's removals";
  tick();
  ASSERT_EQ(ctrl->removals.size(), 1u);
  EXPECT_EQ(ctrl->removals[0], std::vector<std::string>{"b.example"});
  EXPECT_TRUE(log.contains("[zones] Zones removed: [b.example]"));
  // Its removal confirmed, b.example is no longer this process's: listed
  // at the controller again, it is not removed as stale.
  ctrl->controllerZones = std::vector<std::string>{"a.example", "b.example", "c.example"};
  tick();
  EXPECT_EQ(ctrl->removals.size(), 1u);
  EXPECT_EQ(ctrl->uploads.size(), 2u);
}

// A listing as long as the last one, every name of it known, is the same
// listing only when no zone stands in it twice.
TEST_F(AgentFixture, AZoneListedTwiceDoesNotHideOneThatVanished) {
  backend->zones = {"a.example", "b.example"};
  tick();
  tick();
  EXPECT_TRUE(ctrl->removals.empty());
  backend->zones = {"a.example", "A.Example."};
  tick();
  tick();
  ASSERT_EQ(ctrl->removals.size(), 1u);
  EXPECT_EQ(ctrl->removals[0], std::vector<std::string>{"b.example"});
  // The snapshot holds a.example alone: b.example listed again is new.
  backend->zones = {"a.example"};
  tick();
  backend->zones = {"a.example", "b.example"};
  tick();
  EXPECT_EQ(ctrl->removals.size(), 1u);
  EXPECT_EQ(ctrl->uploads.back(), std::vector<std::string>{"b.example"});
}

// A configuration rearranged lists the same zones in another order: no
// change, whether compared side by side or name by name.
TEST_F(AgentFixture, TheSameZonesInAnotherOrderAreNoChange) {
  backend->zones = {"a.example", "b.example", "c.example"};
  tick();
  backend->zones = {"c.example", "A.example.", "b.example"};
  tick();
  tick();
  backend->zones = {"C.EXAMPLE", "a.example", "b.example."};  // the same order, other spellings
  tick();
  EXPECT_EQ(ctrl->uploads.size(), 1u);
  EXPECT_TRUE(ctrl->removals.empty());
  EXPECT_EQ(status()["local_zones"], 3);
  backend->zones = {"c.example", "a.example", "a.example"};
  tick();
  tick();
  ASSERT_EQ(ctrl->removals.size(), 1u);
  EXPECT_EQ(ctrl->removals[0], std::vector<std::string>{"b.example"});
}

TEST_F(AgentFixture, MassDisappearanceIsHeldForTwoTicksThenHonoured) {
  backend->zones = zoneNames("z", 20);
  tick();
  backend->zones.resize(9);  // 11 of 20 vanish
  for (int t = 1; t <= 2; t++) {
    tick();
    EXPECT_TRUE(ctrl->removals.empty());
    EXPECT_EQ(status()["holding_removals"], true);
    EXPECT_TRUE(log.contains("[zones][alert] 11 of 20 known zones vanished from local config (tick " +
                             std::to_string(t) + "/3) — holding removals in case this is a transient read failure"));
  }
  tick();
  ASSERT_EQ(ctrl->removals.size(), 1u);
  EXPECT_EQ(ctrl->removals[0].size(), 11u);
  EXPECT_TRUE(log.contains("[zones][alert] mass zone disappearance persisted for 3 ticks — honoring removal of 11 zones"));
  EXPECT_EQ(status()["holding_removals"], false);
  EXPECT_EQ(status()["local_zones"], 9);
  // The snapshot holds the nine left: one of the eleven back is new.
  backend->zones = zoneNames("z", 10);
  tick();
  EXPECT_EQ(ctrl->uploads.back(), std::vector<std::string>{"z9.example"});
  EXPECT_EQ(ctrl->removals.size(), 1u);
}

// Two of three zones vanish, too few known for the mass rule, so the hold comes from the
// incomplete listing alone. The controller still lists b and c and this process sent them, which
// would otherwise make them stale: both ways to a removal have to be closed.
TEST_F(AgentFixture, IncompleteListingHoldsRemovalsAndStaleCleanUp) {
  backend->zones = {"a.example", "b.example", "c.example"};
  tick();
  backend->zones = {"a.example"};
  backend->complete = false;
  ctrl->controllerZones = std::vector<std::string>{"a.example", "b.example", "c.example"};
  tick();
  EXPECT_TRUE(ctrl->removals.empty());
  EXPECT_EQ(status()["holding_removals"], true);
  EXPECT_EQ(status()["listing_complete"], false);
  EXPECT_TRUE(log.contains("[zones][alert] zone listing incomplete — holding 2 removal(s) until the listing recovers"));

  backend->zones = {"a.example", "b.example", "c.example"};
  backend->complete = true;
  tick();
  EXPECT_TRUE(ctrl->removals.empty());
  // The held zones stayed known during the gap, so their return is not a discovery and causes no
  // second upload.
  EXPECT_EQ(ctrl->uploads.size(), 1u);
}

// A scripted heartbeat starting with an exclamation mark is a failure with the rest as its
// message. A failed heartbeat does not stop the zone sync of its own tick; the full upload follows
// at the next heartbeat that succeeds, since the controller may have missed changes. The fourth
// tick shows that neither trigger lingers.
TEST_F(AgentFixture, HeartbeatRecheckAndRecovery) {
  backend->zones = {"a.example"};
  ctrl->heartbeats = {"!controller down", "", "recheck"};
  tick();  // failed heartbeat, normal sync
  EXPECT_TRUE(log.contains("[heartbeat] last_seen error: controller down"));
  EXPECT_EQ(ctrl->uploads.size(), 1u);
  tick();  // recovery: full re-upload
  EXPECT_TRUE(log.contains("[heartbeat] previous heartbeat failed — forcing full sync on recovery"));
  ASSERT_EQ(ctrl->uploads.size(), 2u);
  EXPECT_EQ(ctrl->uploads[1], std::vector<std::string>{"a.example"});
  tick();  // controller asks for it
  EXPECT_TRUE(log.contains("[heartbeat] controller requested RECHECK — forcing full sync"));
  EXPECT_EQ(ctrl->uploads.size(), 3u);
  tick();
  EXPECT_EQ(ctrl->uploads.size(), 3u);
}

// Both reasons for a full sync fall in one tick. They lead to a single upload, and only the
// controller's request is logged.
TEST_F(AgentFixture, RecheckWhileRecoveringReUploadsOnce) {
  backend->zones = {"a.example"};
  ctrl->heartbeats = {"!down", "recheck"};
  tick();
  // Cleared so that the checks below see the second tick's lines only.
  log.clear();
  tick();
  EXPECT_EQ(ctrl->uploads.size(), 2u);
  EXPECT_TRUE(log.contains("RECHECK"));
  EXPECT_FALSE(log.contains("previous heartbeat failed"));
}

// Without an engine there is nothing to re-upload: each full re-upload due
// says it was skipped, once, whichever heartbeat made it due.
TEST_F(AgentFixture, AFullReUploadWithoutABackendIsSkippedOnceEachTimeItIsDue) {
  make(nullptr);
  const std::string skipped = "[zones] syncAllZones skipped: no backend selected";
  ctrl->heartbeats = {"recheck", "", "!down", "", ""};
  const std::vector<std::size_t> after = {1, 1, 1, 2, 2};
  for (std::size_t t = 0; t < after.size(); t++) {
    tick();
    EXPECT_EQ(linesSaying(log, skipped), after[t]) << "tick " << t;
  }
  EXPECT_TRUE(log.contains("[heartbeat] previous heartbeat failed — forcing full sync on recovery"));
  EXPECT_TRUE(ctrl->uploads.empty());
}

// A full re-upload that fails names itself and counts every zone it leaves
// pending, those pending from before included; it is made once, and its
// zones go on as any pending zone does.
TEST_F(AgentFixture, AFailedFullReUploadSaysSoAndItsZonesAreOfferedAgain) {
  backend->zones = {"a.example", "b.example"};
  tick();
  ctrl->failUploads = true;
  backend->zones.push_back("c.example");
  tick();
  EXPECT_TRUE(log.contains("[controller] SendZonesWithOwners: upload failed — 1 zone(s) offered again at the next tick"));

  log.clear();
  ctrl->heartbeats = {"recheck"};
  tick();
  EXPECT_TRUE(log.contains("[controller] syncAllZones: upload failed — 3 zone(s) offered again at the next tick"));
  EXPECT_FALSE(log.contains("SendZonesWithOwners"));
  EXPECT_EQ(ctrl->uploads.back(), (std::vector<std::string>{"c.example", "a.example", "b.example"}));
  EXPECT_EQ(status()["zones_pending_upload"], 3);
  EXPECT_FALSE(ticks.back().synced);

  log.clear();
  tick();
  EXPECT_TRUE(log.contains("[controller] SendZonesWithOwners: upload failed — 3 zone(s) offered again at the next tick"));
  EXPECT_FALSE(log.contains("syncAllZones"));
  ctrl->failUploads = false;
  tick();
  EXPECT_EQ(ctrl->uploads.back(), (std::vector<std::string>{"c.example", "a.example", "b.example"}));
  EXPECT_EQ(status()["zones_pending_upload"], 0);
  const std::size_t uploads = ctrl->uploads.size();
  tick();
  EXPECT_EQ(ctrl->uploads.size(), uploads);
}

// A full re-upload from an incomplete listing sends what it lists, and what
// it misses stays in the snapshot: neither reported removed nor, listed
// again, new.
TEST_F(AgentFixture, AFullReUploadFromAnIncompleteListingKeepsTheSnapshot) {
  const std::string alert = "[zones][alert] listing incomplete during full sync — keeping previous zone snapshot";
  backend->zones = {"a.example", "b.example", "c.example"};
  tick();
  backend->zones = {"a.example", "d.example"};
  backend->complete = false;
  ctrl->heartbeats = {"recheck"};
  ctrl->controllerZones = std::vector<std::string>{"a.example", "b.example", "c.example"};
  tick();
  EXPECT_EQ(linesSaying(log, alert), 1u);
  EXPECT_EQ(ctrl->uploads.back(), (std::vector<std::string>{"a.example", "d.example"}));
  EXPECT_EQ(status()["holding_removals"], true);
  EXPECT_FALSE(log.contains("Zones gone from the listing"));

  backend->zones = {"a.example", "b.example", "c.example", "d.example"};
  backend->complete = true;
  tick();
  EXPECT_TRUE(ctrl->removals.empty());
  EXPECT_EQ(ctrl->uploads.size(), 2u) << "b.example and c.example were known all along";
  // An incomplete listing of an ordinary tick has only the hold's own line.
  backend->zones = {"a.example"};
  backend->complete = false;
  tick();
  EXPECT_EQ(linesSaying(log, alert), 1u);
  EXPECT_TRUE(ctrl->removals.empty());
}

// The full sync must remember example.com and not the spelling in the listing. Were the raw name
// kept, the next tick would compare it with the canonical one, and the same zone would read as one
// removed and one added.
TEST_F(AgentFixture, FullSyncKeepsCanonicalNamesSoNothingReadsAsRemoved) {
  backend->zones = {"Example.COM."};
  ctrl->heartbeats = {"recheck"};
  tick();
  ASSERT_EQ(ctrl->uploads.size(), 1u);
  EXPECT_EQ(ctrl->uploads[0], std::vector<std::string>{"example.com"});
  tick();
  EXPECT_TRUE(ctrl->removals.empty());
  EXPECT_EQ(ctrl->uploads.size(), 1u);
}

TEST_F(AgentFixture, StaleControllerZonesOnlyWhenThisProcessUploadedThem) {
  backend->zones = {"mine.example", "gone.example"};
  tick();
  backend->zones = {"mine.example"};
  tick();  // gone from one listing
  ctrl->failRemovals = true;
  tick();  // removal fails: still tracked as sent
  ASSERT_EQ(ctrl->removals.size(), 1u);
  ctrl->failRemovals = false;
  // A name the controller lists twice is asked to be removed once.
  ctrl->controllerZones =
      std::vector<std::string>{"mine.example", "Gone.Example.", "never-sent.example", "bad name", "Gone.Example."};
  tick();
  ASSERT_EQ(ctrl->removals.size(), 2u);
  EXPECT_EQ(ctrl->removals[1], std::vector<std::string>{"gone.example"});
  EXPECT_TRUE(log.contains("[zones] Stale controller zones removed: [gone.example]"));
  tick();  // untracked now: not removed again
  EXPECT_EQ(ctrl->removals.size(), 2u);
}

// The first two entries are one zone in two spellings and go up once. An invalid name costs only
// itself, not the listing; the index logged is its position in the raw listing counted from 0, so
// bad/name is 2.
TEST_F(AgentFixture, ListingIsCanonicalisedAndInvalidNamesSkipped) {
  backend->zones = {"Example.COM.", "example.com", "bad/name"};
  tick();
  ASSERT_EQ(ctrl->uploads.size(), 1u);
  EXPECT_EQ(ctrl->uploads[0], std::vector<std::string>{"example.com"});
  EXPECT_TRUE(log.contains(
      "[zones] invalid local zone from backend parser (backend=BIND index=2 raw=\"bad/name\" err=zone contains path "
      "separator)"));
}

TEST_F(AgentFixture, AZoneWhoseUploadFailedIsOfferedAgainAtTheNextTick) {
  backend->zones = {"a.example"};
  ctrl->failUploads = true;
  tick();
  EXPECT_TRUE(log.contains("[controller] SendZonesWithOwners: upload failed — 1 zone(s) offered again at the next tick"));
  EXPECT_EQ(ticks.back().zonesUploaded, 0u);
  EXPECT_EQ(status()["zones_pending_upload"], 1);
  ctrl->failUploads = false;
  tick();
  ASSERT_EQ(ctrl->uploads.size(), 2u);
  EXPECT_EQ(ctrl->uploads[1], std::vector<std::string>{"a.example"});
  EXPECT_EQ(ticks.back().zonesUploaded, 1u);
  EXPECT_EQ(status()["zones_pending_upload"], 0);
  tick();
  EXPECT_EQ(ctrl->uploads.size(), 2u);
}

// An upload longer than the tick's share of the interval goes on at the next
// tick from where it stopped, the zones found since behind the pending ones.
TEST_F(AgentFixture, AnUploadCutShortGoesOnWhereItStopped) {
  backend->zones = {"a.example", "b.example", "c.example", "d.example"};
  ctrl->acknowledgeAtMost = 2;
  const auto start = clock.now();
  tick();
  EXPECT_EQ(ctrl->uploadDeadlines[0], start + std::chrono::seconds(54)) << "nine tenths of the interval";
  EXPECT_TRUE(log.contains("[zones] upload goes on at the next tick: 2 zone(s) acknowledged, 2 pending"));
  EXPECT_EQ(status()["zones_pending_upload"], 2);

  backend->zones = {"a.example", "b.example", "d.example", "e.example"};  // c.example went before it was taken
  clock.advance(std::chrono::seconds(60));
  tick();
  ASSERT_EQ(ctrl->uploads.size(), 2u);
  EXPECT_EQ(ctrl->uploads[1], (std::vector<std::string>{"d.example", "e.example"}));
  EXPECT_EQ(ctrl->uploadDeadlines[1], start + std::chrono::seconds(114));
  // Gone from one listing only, c.example is not offered, but stays
  // pending until the next listing misses it too.
  EXPECT_EQ(status()["zones_pending_upload"], 1);
  EXPECT_EQ(ticks[0].zonesUploaded + ticks[1].zonesUploaded, 4u);
  tick();
  EXPECT_EQ(ctrl->uploads.size(), 2u);
  EXPECT_EQ(status()["zones_pending_upload"], 0);
}

// A zone gone locally whose removal failed is asked for again while the
// controller lists it, even though this process never got it acknowledged.
TEST_F(AgentFixture, ARemovalThatFailedIsAskedForAgain) {
  backend->zones = {"a.example"};
  tick();
  ctrl->failUploads = true;
  backend->zones = {"a.example", "b.example"};
  tick();
  backend->zones = {"a.example"};
  tick();  // gone from one listing
  ctrl->failRemovals = true;
  tick();
  ASSERT_EQ(ctrl->removals.size(), 1u);
  ctrl->failRemovals = false;
  ctrl->controllerZones = std::vector<std::string>{"a.example", "b.example"};
  tick();
  ASSERT_EQ(ctrl->removals.size(), 2u);
  EXPECT_EQ(ctrl->removals[1], std::vector<std::string>{"b.example"});
  tick();
  EXPECT_EQ(ctrl->removals.size(), 2u) << "confirmed once, not asked again";
}

// A zone whose removal is held may be a torn read too: still pending, it
// is offered, and when it is listed again it is no new zone.
TEST_F(AgentFixture, APendingZoneHeldAsRemovedIsStillOffered) {
  backend->zones = zoneNames("z", 10);
  tick();
  ctrl->failUploads = true;
  backend->zones.push_back("new.example");
  tick();
  ctrl->failUploads = false;
  backend->zones = zoneNames("z", 4);  // 7 of 11 vanish: held
  tick();
  EXPECT_EQ(status()["holding_removals"], true);
  EXPECT_EQ(ctrl->uploads.back(), std::vector<std::string>{"new.example"});
  EXPECT_EQ(status()["zones_pending_upload"], 0);
}

// A listing that misses a pending zone may be a torn read: the zone stays
// pending, even through a full re-upload, until two complete listings miss
// it (after the first it is no longer offered).
TEST_F(AgentFixture, OnlyACompleteListingTakesAZoneOffTheUpload) {
  backend->zones = {"a.example", "b.example"};
  ctrl->failUploads = true;
  tick();
  backend->zones = {"b.example"};
  backend->complete = false;
  ctrl->heartbeats = {"recheck"};
  tick();
  EXPECT_EQ(ctrl->uploads.back(), (std::vector<std::string>{"a.example", "b.example"}));
  backend->complete = true;
  tick();
  EXPECT_EQ(ctrl->uploads.back(), std::vector<std::string>{"b.example"});
  EXPECT_EQ(status()["zones_pending_upload"], 2);
  tick();
  EXPECT_EQ(ctrl->uploads.back(), std::vector<std::string>{"b.example"});
  EXPECT_EQ(status()["zones_pending_upload"], 1);
}

// Without an engine the tick still runs to its end, logs what it skipped and writes a status. That
// status holds the version alone, with no zone count, so a reader can't mistake an unknown number
// of zones for none.
TEST_F(AgentFixture, WithoutBackendOnlyTheSkipLinesAndTheVersion) {
  make(nullptr);
  ctrl->slaveIPs = fail("slaves unavailable");
  tick();
  EXPECT_TRUE(log.contains("[controller] SendDNSServerType skipped: no backend selected"));
  EXPECT_TRUE(log.contains("[controller] FetchSlaveIPs: slaves unavailable"));
  EXPECT_TRUE(log.contains("[dns] skipping slave IP sync this tick: slave list unavailable"));
  EXPECT_TRUE(log.contains("[zones] backend unavailable; skipping zone sync this tick"));
  EXPECT_EQ(status(), (nlohmann::json{{"version", "2026.01.02.0304"}}));
}

// What the sync keeps, it keeps in canonical form: a zone listed in
// another spelling is the one uploaded, and the controller's spellings of
// it are that zone.
TEST_F(AgentFixture, TrackingUsesCanonicalNames) {
  backend->zones = {"A.Example.", "b.example"};
  tick();
  ASSERT_EQ(ctrl->uploads.size(), 1u);
  EXPECT_EQ(ctrl->uploads[0], (std::vector<std::string>{"a.example", "b.example"}));
  backend->zones = {"b.example"};
  tick();                     // gone from one listing
  ctrl->failRemovals = true;  // still this process's
  tick();
  ctrl->failRemovals = false;
  ctrl->controllerZones = std::vector<std::string>{"B.EXAMPLE", "A.EXAMPLE", "c.example"};
  tick();
  ASSERT_EQ(ctrl->removals.size(), 2u);
  EXPECT_EQ(ctrl->removals[1], std::vector<std::string>{"a.example"});
  ctrl->controllerZones = std::vector<std::string>{"a.example."};
  tick();
  EXPECT_EQ(ctrl->removals.size(), 2u) << "removed once, no longer this process's";
}

// The first tick edits the configuration and reloads before checking, as a check made earlier
// would look at an engine still running the old one. The second tick has no edit, so it goes
// straight from ensure to coverage without a reload.
TEST_F(AgentFixture, AnEditIsReloadedBeforeTheCoverageIsChecked) {
  ctrl->slaveIPs = std::vector<std::string>{"192.0.2.1"};
  backend->edits = {true, false};
  tick();
  tick();
  EXPECT_EQ(backend->calls, (std::vector<std::string>{"ensure", "reload-after-edit", "coverage", "ensure", "coverage"}));

  backend->calls.clear();
  ctrl->slaveIPs = fail("unavailable");
  tick();
  // An unknown slave list is not an empty one: editing on a failed fetch could take working slaves
  // out of the configuration.
  EXPECT_TRUE(backend->calls.empty()) << "no slave list, no edit";
  EXPECT_TRUE(log.contains("[dns] skipping slave IP sync this tick: slave list unavailable"));
}

// A slave list past the bound is refused whole, every tick, and nothing is
// edited for it; entries no slave can be are passed over, said once for
// each list the controller sends, and the rest of the list is served.
TEST_F(AgentFixture, TheSlaveListIsTakenOnlyWithinItsBoundsAndWhatIsPassedOverIsSaid) {
  ctrl->slaveIPs = std::vector<std::string>(dns::kMaxSlaves + 1, "192.0.2.1");
  tick();
  tick();
  EXPECT_TRUE(backend->calls.empty()) << "nothing edited or judged for a refused list";
  const auto lines = log.lines();
  EXPECT_EQ(std::count(lines.begin(), lines.end(),
                       "[dns] skipping slave IP sync this tick: slave list refused: 257 entries, more than the 256 the "
                       "program takes"),
            2);

  ctrl->slaveIPs = std::vector<std::string>{"192.0.2.1", "any", "224.0.0.1", "\x1b[2J\n2025/03/15 [dns] forged"};
  tick();
  tick();
  EXPECT_EQ(backend->calls, (std::vector<std::string>{"ensure", "coverage", "ensure", "coverage"}));
  const auto later = log.lines();
  EXPECT_EQ(std::count(later.begin(), later.end(), "[dns] slave list entry \"any\" passed over: not an IP address"), 1);
  EXPECT_EQ(std::count(later.begin(), later.end(), "[dns] slave list entry \"224.0.0.1\" passed over: a multicast address"),
            1);
  EXPECT_EQ(std::count(later.begin(), later.end(),
                       "[dns] slave list entry \"\\x1b[2J\\n2025/03/15 [dns] forged\" passed over: not an IP address"),
            1)
      << "the controller's text stays on its line";
}

// Covered means the server runs the edit: a reload that failed is tried
// again on every tick, without a new edit, until it succeeds.
TEST_F(AgentFixture, AFailedReloadIsTriedAgainEveryTickUntilItSucceeds) {
  ctrl->slaveIPs = std::vector<std::string>{"192.0.2.1"};
  backend->edits = {true};
  backend->reloadFailures = 2;
  for (int i = 0; i < 4; i++) tick();
  EXPECT_EQ(backend->calls, (std::vector<std::string>{"ensure", "reload-after-edit", "coverage",    // fails
                                                      "ensure", "reload-after-edit", "coverage",    // fails
                                                      "ensure", "reload-after-edit", "coverage",    // succeeds
                                                      "ensure", "coverage"}));
}

// The fake gives one line per tick. The second ok repeats the remembered line and is dropped; both
// errors are logged and the error is remembered, so the next ok counts as a change. After missing
// the memory is empty, so ok is logged again; failed leaves the memory at ok, so the last ok is
// dropped. Nine ticks give seven lines.
TEST_F(AgentFixture, CoverageLinesFollowTheirRepetitionRules) {
  using dns::CoverageLogRule;
  backend->coverage = {
      {"ok", CoverageLogRule::onChange},          {"ok", CoverageLogRule::onChange},
      {"error", CoverageLogRule::always},         {"error", CoverageLogRule::always},
      {"ok", CoverageLogRule::onChange},          {"missing", CoverageLogRule::alwaysThenForget},
      {"ok", CoverageLogRule::onChange},          {"failed", CoverageLogRule::alwaysUnremembered},
      {"ok", CoverageLogRule::onChange},
  };
  for (int i = 0; i < 9; i++) tick();
  std::vector<std::string> logged;
  for (const auto& line : log.lines()) {
    if (line == "ok" || line == "error" || line == "missing" || line == "failed") logged.push_back(line);
  }
  EXPECT_EQ(logged, (std::vector<std::string>{"ok", "error", "error", "ok", "missing", "ok", "failed"}));
}

TEST(AgentSlaveIPs, WithoutABackendEveryTickSaysSo) {
  auto ctrl = std::make_shared<FakeController>();
  Agent agent(ctrl, keptEngine(nullptr, config::Config{}), Metadata{}, config::Config{});
  logging::Capture log;
  agent.tick();
  agent.tick();
  int skipped = 0;
  for (const auto& l : log.lines()) skipped += l == "[dns] checkSlaveIPs skipped: no backend selected";
  EXPECT_EQ(skipped, 2);
}

TEST_F(AgentFixture, EachTickSummarisesWhatItSawAndSent) {
  backend->zones = {"a.example", "b.example", "c.example"};
  ctrl->controllerZones = std::vector<std::string>{"old.example", "b.example", "c.example"};
  tick();
  backend->zones = {"a.example"};
  tick();
  ctrl->failRemovals = true;
  tick();
  ctrl->failRemovals = false;
  ctrl->heartbeats = {"!refused", "ok"};
  backend->complete = false;
  tick();
  backend->complete = true;
  tick();  // recovery: a full re-upload of the one zone, then the two removed as stale

  ASSERT_EQ(ticks.size(), 5u);
  struct Want {
    std::size_t zones, uploaded, removed;
    bool complete, holding, synced;
  } want[] = {
      {3, 3, 0, true, false, true},
      {1, 0, 0, true, false, true},   // gone from one listing: removed when the next misses them too
      {1, 0, 0, true, false, false},  // the removals failed
      {1, 0, 0, false, true, false},  // the heartbeat failed
      {1, 1, 2, true, false, true},
  };
  for (std::size_t i = 0; i < ticks.size(); i++) {
    SCOPED_TRACE(i);
    EXPECT_EQ(ticks[i].backend, "BIND");
    EXPECT_EQ(ticks[i].localZones, want[i].zones);
    EXPECT_EQ(ticks[i].zonesUploaded, want[i].uploaded);
    EXPECT_EQ(ticks[i].zonesRemoved, want[i].removed);
    EXPECT_EQ(ticks[i].listingComplete, want[i].complete);
    EXPECT_EQ(ticks[i].holdingRemovals, want[i].holding);
    EXPECT_EQ(ticks[i].synced, want[i].synced);
    ASSERT_TRUE(ticks[i].slavesCoverage);
    EXPECT_EQ(*ticks[i].slavesCoverage, backend->verdict) << "the engine's verdict is the tick's";
  }

  make(nullptr);
  tick();
  EXPECT_EQ(ticks.back().backend, "");
  EXPECT_FALSE(ticks.back().localZones.has_value());
  EXPECT_FALSE(ticks.back().synced);
}

TEST_F(AgentFixture, TheLoopSaysReadyAfterStartUpAndKeepsSayingItWaits) {
  make(backend, 1);
  std::vector<std::string> events;
  support::CancelToken cancel;
  agent->watch.ready = [&](const std::string& engine) { events.push_back("ready " + engine); };
  agent->watch.waiting = [&] { events.push_back("waiting"); };
  agent->watch.waitingEvery = std::chrono::milliseconds(100);
  onTick = [&](const status::TickSummary&) {
    events.push_back("ticked");
    cancel.cancel();
  };
  const auto start = clock.now();
  agent->Run(cancel);

  EXPECT_TRUE(events.front().starts_with("ready ")) << events.front();
  EXPECT_EQ(events.back(), "ticked");
  EXPECT_EQ(std::count(events.begin(), events.end(), events.front()), 1);
  // One second's wait in slices of a tenth: told nine times, the tick
  // falling on the beat.
  EXPECT_EQ(std::count(events.begin(), events.end(), "waiting"), 9);
  EXPECT_EQ(clock.now() - start, std::chrono::seconds(1));
}

// Each beat falls at this machine's place in the interval, the first one
// too; without the spread, whole intervals from the start.
TEST_F(AgentFixture, BeatsFallAtTheMachinesOwnPlaceInTheInterval) {
  files.files["/etc/machine-id"] = "0123456789abcdef0123456789abcdef\n";
  const auto offset = beatOffset("0123456789abcdef0123456789abcdef", "controller.example.net", std::chrono::seconds(60));
  ASSERT_GT(offset, std::chrono::milliseconds(0));
  for (bool spread : {true, false}) {
    SCOPED_TRACE(spread);
    make(backend, 60, spread);
    log.clear();
    ctrl->calls.clear();
    support::CancelToken cancel;
    std::vector<std::chrono::nanoseconds> beats;
    std::vector<std::vector<std::string>> requests;  // before the first tick, then in each tick
    const auto start = clock.now();
    agent->runHealthCheck = [](const dns::SlaveList&, const config::Config&) { return HealthSummary{}; };
    agent->watch.ready = [&](const std::string&) { ctrl->calls.clear(); };
    onTick = [&](const status::TickSummary&) {
      beats.push_back(clock.now() - start);
      requests.push_back(std::exchange(ctrl->calls, {}));
      if (beats.size() == 3) cancel.cancel();
    };
    agent->Run(cancel);
    const std::chrono::nanoseconds first = spread ? std::chrono::nanoseconds(offset) : std::chrono::seconds(60);
    EXPECT_EQ(beats, (std::vector<std::chrono::nanoseconds>{first, first + std::chrono::seconds(60),
                                                            first + std::chrono::seconds(120)}));
    // Spread, the first beat carries no more than a tick and its upload, the
    // panel goes with the second, and the health report takes the first
    // tick's slave list; at whole intervals they all go at start.
    // (The fixture's engine is not one the manager chose, so no engine is
    // reported.)
    const std::vector<std::string> tickRequests = {"last_seen", "version 2026.01.02.0304", "slaves", "zones"};
    auto withPanel = tickRequests;
    withPanel.insert(withPanel.begin(), "panel N/A");
    if (spread) {
      EXPECT_EQ(requests[0], tickRequests);
      EXPECT_EQ(requests[1], withPanel);
    } else {
      EXPECT_EQ(requests[0], (std::vector<std::string>{"version 2026.01.02.0304", "panel N/A", "slaves", "last_seen",
                                                      "version 2026.01.02.0304", "slaves", "zones"}));
      EXPECT_EQ(requests[1], tickRequests);
    }
    EXPECT_EQ(requests[2], tickRequests);
    EXPECT_TRUE(log.text().find("[health] DNS configuration: all checks passed") != std::string::npos);
    EXPECT_TRUE(log.text().find(spread ? "[config] Beat offset: " + support::formatDuration(offset) + " into each"
                                       : "[config] Beat offset: off (spread_beats=no)") != std::string::npos)
        << log.text();
  }
}

// The first count is 0, as nothing was listed or sent before that tick. In the last tick the
// listing holds one zone, but the four failed removals keep five in the sent set, and the count
// follows the larger of the two: with the listing alone it would be 1.
TEST_F(AgentFixture, TheControllersListIsAskedForAsManyZonesAsWereListedOrSent) {
  backend->zones = zoneNames("z", 5);
  tick();
  tick();
  backend->zones = {"z0.example"};
  ctrl->failRemovals = true;  // the four stay sent, and the controller keeps listing them
  tick();
  tick();
  EXPECT_EQ(ctrl->knownZoneCounts, (std::vector<std::size_t>{0, 5, 5, 5}));
}

TEST_F(AgentFixture, StartUpHealthReportNeedsTheSlaveList) {
  struct Case {
    std::string name;
    Result<std::vector<std::string>> slaves;
    HealthSummary summary;
    std::vector<std::string> want;  // the health lines logged
  } cases[] = {
      {"healthy", std::vector<std::string>{"192.0.2.1"}, {true, "\n  the report\n"},
       {"[health] DNS configuration: all checks passed"}},
      {"issues", std::vector<std::string>{"192.0.2.1"}, {false, "\n  the report\n"},
       {"\n  the report", "[health] DNS configuration issues detected — review above"}},
      {"no slave list", fail("controller down"), {true, ""}, {}},
  };
  for (const auto& c : cases) {
    make(backend);
    ctrl->slaveIPs = c.slaves;
    std::vector<std::vector<std::string>> asked;
    agent->runHealthCheck = [&](const dns::SlaveList& slaves, const config::Config&) {
      asked.push_back(slaves.sent());
      return c.summary;
    };
    log.clear();
    support::CancelToken stop;
    stop.cancel();
    agent->Run(stop);

    std::vector<std::string> health;
    for (const auto& line : log.lines()) {
      if (line.starts_with("[health]") || line.ends_with("the report")) health.push_back(line);
    }
    EXPECT_EQ(health, c.want) << c.name;
    EXPECT_EQ(asked.size(), c.slaves ? 1u : 0u) << c.name;
    if (c.slaves) {
      EXPECT_EQ(asked[0], *c.slaves) << c.name;
    }
  }
}

// A long upload says how far it got after every chunk, and logs its
// progress when both a tenth of it and ten seconds have passed since the
// last line; it goes on over ticks as one upload, and logs its end.
TEST_F(AgentFixture, ALongUploadTellsHowFarItGot) {
  backend->zones = zoneNames("z", 12000);
  ctrl->clock = &clock;
  ctrl->chunkTakes = std::chrono::seconds(3);
  ctrl->acknowledgeAtMost = 8000;  // then the tick's share of the interval is spent
  std::vector<std::pair<std::size_t, std::size_t>> told;
  agent->watch.uploading = [&](const status::UploadCount& c) { told.emplace_back(c.done, c.total); };

  tick();
  ASSERT_EQ(told.size(), 8u);
  EXPECT_EQ(told.front(), std::make_pair(std::size_t(1000), std::size_t(12000)));
  EXPECT_EQ(told.back(), std::make_pair(std::size_t(8000), std::size_t(12000)));
  ASSERT_TRUE(ticks.back().upload);
  EXPECT_EQ(ticks.back().upload->done, 8000u);
  EXPECT_EQ(status()["zones_pending_upload"], 4000);

  ctrl->acknowledgeAtMost = SIZE_MAX;
  clock.advance(std::chrono::seconds(36));  // the next beat, a minute after the first
  tick();
  EXPECT_EQ(told.back(), std::make_pair(std::size_t(12000), std::size_t(12000)));
  EXPECT_FALSE(ticks.back().upload);

  std::vector<std::string> lines;
  for (const auto& line : log.lines()) {
    if (line.starts_with("[zones] upload ")) lines.push_back(line);
  }
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "[zones] upload progress: 4000 of 12000 zones (33%), 333 zones/s",
                       "[zones] upload progress: 8000 of 12000 zones (66%), 333 zones/s",
                       "[zones] upload goes on at the next tick: 8000 zone(s) acknowledged, 4000 pending",
                       "[zones] upload progress: 10000 of 12000 zones (83%), 48 zones/s",
                       "[zones] upload finished: 12000 zones in 1m12s, 167 zones/s",
                   }));
}

// Five chunks of 20 seconds would satisfy the ten-second rule, and 1000 zones are more than a
// tenth here, so only the size of the upload keeps the log quiet. The watcher is told after each
// chunk all the same.
TEST_F(AgentFixture, AShortUploadLogsNoProgress) {
  backend->zones = zoneNames("z", kLongUploadZones - 1);
  ctrl->clock = &clock;
  ctrl->chunkTakes = std::chrono::seconds(20);
  int told = 0;
  agent->watch.uploading = [&](const status::UploadCount&) { told++; };
  tick();
  EXPECT_EQ(told, 5);
  for (const auto& line : log.lines()) EXPECT_FALSE(line.starts_with("[zones] upload ")) << line;
}
