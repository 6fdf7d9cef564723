// The status file read back and judged as `vodarurer status --check` judges
// it.
#include "status/check.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "propagation/status_member.h"

#include "status/describe.h"
#include "status/rfc3339.h"
#include "status/snapshot.h"

using namespace vodarurer;
using namespace vodarurer::status;
using namespace std::chrono_literals;

namespace {

// The same instant as 2026-01-02T03:04:05Z, which the JSON texts below use as updated_at.
const TimePoint kNow = std::chrono::system_clock::from_time_t(1'767'323'045);

// A daemon with a 60 s interval that wrote its file 10 s ago and synced 30 s ago.
Snapshot healthy() {
  // The cases below start from this snapshot and change a few fields, so it must give OK by
  // itself: a warning from here would appear in the other expected lines too.
  Snapshot s;
  s.updatedAt = kNow - 10s;
  s.pid = 4242;
  // The limits on age are multiples of the interval. With the default thresholds, 60 s gives a
  // warning after 180 s (3 intervals), critical after 600 s (10), and a stale file after 300 s
  // (5).
  s.interval = 60s;
  s.version = "2026.01.02.0304";
  s.startedAt = kNow - 1h;
  s.backend = "BIND";
  s.localZones = 42;
  s.listingComplete = true;
  s.holdingRemovals = false;
  s.massRemovalHeld = false;
  s.slavesCovered = true;
  s.lastSync = kNow - 30s;
  s.pendingUploads = 0;
  return s;
}

// What the propagation check found a minute ago: `problems` zones not
// served current by every slave, the worst for 12 minutes.
propagation::Summary propagationFound(std::size_t problems) {
  propagation::Summary p;
  // A set checkedAt marks the check as having run. Without it the problem count is ignored, as a
  // case below shows.
  p.checkedAt = kNow - 1min;
  p.zones = 42;
  p.problemZones = problems;
  // The lag stays at its default when there are no problems, since there is then no zone for it to
  // belong to.
  if (problems > 0) p.worstLag = 720s;
  return p;
}

}  // namespace

TEST(StatusCheck, OneLineWithPerformanceData) {
  CheckResult r = checkSnapshot(healthy(), true, kNow, {});
  EXPECT_EQ(r.state, CheckState::ok);
  // After the bar come the figures as value;warning;critical;minimum;maximum. sync_age carries 180
  // and 600, that is 3 and 10 intervals of 60 s. status_age has a critical limit alone, because a
  // stale file goes straight to critical. Flags are written as 0 or 1 with a maximum of 1.
  EXPECT_EQ(r.line,
            "VODARURER OK - BIND, 42 zones, last sync 30s ago | sync_age=30s;180;600;0 status_age=10s;;300;0 "
            "zones=42;;;0 pending_uploads=0;;;0 removals_held=0;;;0;1 slaves_covered=1;;;0;1");
}

TEST(StatusCheck, EachStateOfTheDaemon) {
  struct Case {
    const char* name;
    std::function<void(Snapshot&)> change;
    // These defaults let a case leave out what it does not change. An empty {} for the limits
    // stands for the default thresholds.
    bool running = true;
    CheckThresholds limits{};
    CheckState want;
    std::string text;  // the line up to the performance data
  } cases[] = {
      {"removals held for an incomplete listing",
       [](Snapshot& s) {
         // holdingRemovals causes the warning, and the other fields choose the reason in brackets:
         // an incomplete listing here, files still being written when listingQuiet is false, a
         // mass disappearance when massRemovalHeld is set.
         s.listingComplete = false;
         s.holdingRemovals = true;
       },
       true, {}, CheckState::warning,
       "WARNING - removals held (listing incomplete); BIND, 42 zones, last sync 30s ago"},
      {"removals held while the files were being written",
       [](Snapshot& s) {
         s.holdingRemovals = true;
         // The listing stays complete, as healthy() made it, so the reason named is the files
         // being written and not an incomplete listing.
         s.listingQuiet = false;
       },
       true, {}, CheckState::warning,
       "WARNING - removals held (files being written); BIND, 42 zones, last sync 30s ago"},
      {"removals held for a mass disappearance",
       [](Snapshot& s) { s.holdingRemovals = s.massRemovalHeld = true; }, true, {}, CheckState::warning,
       "WARNING - removals held (mass disappearance); BIND, 42 zones, last sync 30s ago"},
      {"slaves not covered", [](Snapshot& s) { s.slavesCovered = false; }, true, {}, CheckState::warning,
       "WARNING - slaves not covered; BIND, 42 zones, last sync 30s ago"},
      {"slaves not covered, with the reasons",
       [](Snapshot& s) {
         // With slavesCovered alone, as in the case above, the warning has no reasons. The verdict
         // set below adds them in brackets.
         s.slavesCovered = false;
         dns::SlaveVerdict a{.slave = "192.0.2.1"}, b{.slave = "192.0.2.2"};
         // The two flags are transfer and notify, in that order. Both slaves have a gap in the
         // zone lists, but the line names each reason once and leaves the slaves and zones to the
         // longer description.
         dns::addGap(a, dns::CoverageReason::zoneLists, true, false, "a.example");
         dns::addGap(b, dns::CoverageReason::reloadPending, true, true);
         dns::addGap(b, dns::CoverageReason::zoneLists, false, true, "b.example");
         s.slavesCoverage = dns::CoverageVerdict{.slaves = {a, b}};
       },
       true, {}, CheckState::warning,
       "WARNING - slaves not covered (zone lists, reload pending); BIND, 42 zones, last sync 30s ago"},
      {"last sync over three intervals ago", [](Snapshot& s) { s.lastSync = kNow - 181s; }, true, {},
       CheckState::warning, "WARNING - last sync 3m1s ago (more than 3 intervals); BIND, 42 zones"},
      {"a wider warning threshold", [](Snapshot& s) { s.lastSync = kNow - 181s; }, true, {.warning = 4},
       CheckState::ok, "OK - BIND, 42 zones, last sync 3m1s ago"},
      {"last sync over ten intervals ago", [](Snapshot& s) { s.lastSync = kNow - 601s; }, true, {},
       CheckState::critical, "CRITICAL - last sync 10m1s ago (more than 10 intervals); BIND, 42 zones"},
      {"no sync yet, started two intervals ago",
       [](Snapshot& s) {
         // Without a sync the age is counted from the start of the daemon. 120 s is within 3
         // intervals of 60 s, so a daemon just started is not blamed for having no sync yet.
         s.lastSync.reset();
         s.startedAt = kNow - 120s;
       },
       true, {}, CheckState::ok, "OK - BIND, 42 zones, no sync in the 2m0s since the start"},
      {"no sync in four intervals since the start",
       [](Snapshot& s) {
         s.lastSync.reset();
         // 240 s is past the 180 s allowed, so a daemon that never manages its first sync is
         // reported as well.
         s.startedAt = kNow - 240s;
       },
       true, {}, CheckState::warning,
       "WARNING - no sync in the 4m0s since the start (more than 3 intervals); BIND, 42 zones"},
      {"the worst problem decides, all are named",
       [](Snapshot& s) {
         s.slavesCovered = false;
         // 700 s is past the critical limit of 600 s, while the uncovered slaves alone would give
         // a warning. The state is the worse of the two, and the critical problem is named first.
         s.lastSync = kNow - 700s;
       },
       true, {}, CheckState::critical,
       "CRITICAL - last sync 11m40s ago (more than 10 intervals), slaves not covered; BIND, 42 zones"},
      {"daemon gone", [](Snapshot&) {}, false, {}, CheckState::critical,
       "CRITICAL - daemon not running (pid 4242); BIND, 42 zones, last sync 30s ago"},
      {"daemon gone long ago: still critical, not unknown", [](Snapshot& s) { s.updatedAt = kNow - 1h; }, false, {},
       CheckState::critical, "CRITICAL - daemon not running (pid 4242); BIND, 42 zones, last sync 30s ago"},
      {"a running daemon's file older than five intervals: hung", [](Snapshot& s) { s.updatedAt = kNow - 301s; },
       true, {}, CheckState::critical,
       "CRITICAL - daemon running but its status file not updated for 5m1s (more than 5 intervals of 1m0s): hung?"},
      {"a hung daemon stays critical",
       [](Snapshot& s) {
         // A file older than 5 intervals replaces the rest of the line: its backend, zones and
         // sync age can no longer be relied on, so the old sync is not named as a second problem.
         s.updatedAt = kNow - 48h;
         s.lastSync = kNow - 48h;
       },
       true, {}, CheckState::critical,
       "CRITICAL - daemon running but its status file not updated for 48h0m0s (more than 5 intervals of 1m0s): "
       "hung?"},
      {"no engine yet",
       [](Snapshot& s) {
         // Replaces the whole snapshot, so nothing of healthy() remains: no backend, no zone
         // count, no sync. Five seconds after the start that is still OK.
         s = Snapshot{.updatedAt = kNow, .pid = 4242, .interval = 60s, .startedAt = kNow - 5s};
       },
       true, {}, CheckState::ok, "OK - no DNS engine selected, no sync in the 5s since the start"},
      {"an upload under way",
       [](Snapshot& s) {
         // The activity is added at the end of the line as it stands. The 580000 zones still
         // waiting (1000000 - 420000) do not cause a warning by themselves.
         s.activity = "uploading 420000 of 1000000 zones";
         s.pendingUploads = 580000;
       },
       true, {}, CheckState::ok, "OK - BIND, 42 zones, last sync 30s ago, uploading 420000 of 1000000 zones"},
      {"zones the slaves do not serve current", [](Snapshot& s) { s.propagation = propagationFound(2); }, true, {},
       CheckState::warning, "WARNING - 2 zones not served current by every slave; BIND, 42 zones, last sync 30s ago"},
      {"fewer problem zones than the threshold", [](Snapshot& s) { s.propagation = propagationFound(2); }, true,
       {.problemZones = 3}, CheckState::ok, "OK - BIND, 42 zones, last sync 30s ago"},
      {"a problem-zone threshold of 0 never warns", [](Snapshot& s) { s.propagation = propagationFound(2); }, true,
       {.problemZones = 0}, CheckState::ok, "OK - BIND, 42 zones, last sync 30s ago"},
      {"a propagation check that has not run yet",
       [](Snapshot& s) { s.propagation = propagation::Summary{.problemZones = 5}; }, true, {}, CheckState::ok,
       "OK - BIND, 42 zones, last sync 30s ago"},
  };
  for (const auto& c : cases) {
    // A fresh copy for each case, so that one change does not carry over into the next.
    Snapshot s = healthy();
    c.change(s);
    CheckResult r = checkSnapshot(s, c.running, kNow, c.limits);
    EXPECT_EQ(r.state, c.want) << c.name;
    // Cuts the line before the performance data, which has a test of its own. If there is no bar,
    // find gives npos and substr keeps the whole line.
    EXPECT_EQ(r.line.substr(0, r.line.find(" | ")), "VODARURER " + c.text) << c.name;
  }
}

// The propagation check's figures follow the daemon's own, once it has run.
TEST(StatusCheck, PerformanceDataOfThePropagationCheck) {
  Snapshot s = healthy();
  s.propagation = propagationFound(2);
  // The threshold of 3 appears in the warning field although 2 problem zones do not reach it, so a
  // graph can show the limit before it is crossed.
  const std::string line = checkSnapshot(s, true, kNow, {.problemZones = 3}).line;
  EXPECT_TRUE(line.ends_with(" slaves_covered=1;;;0;1 problem_zones=2;3;;0 worst_lag=720s;;;0")) << line;
  // A Summary without checkedAt adds no figures at all, as a count of 0 would look like a check
  // that found nothing wrong.
  s.propagation = propagation::Summary{};
  const std::string notYet = checkSnapshot(s, true, kNow, {}).line;
  EXPECT_TRUE(notYet.ends_with(" slaves_covered=1;;;0;1")) << notYet;
}

TEST(StatusCheck, ThresholdsMustMakeSense) {
  EXPECT_FALSE(thresholdsProblem({}));
  // Equal values are refused too: at 10 and 10 the warning range would be empty, as critical would
  // begin where the warning does.
  EXPECT_EQ(thresholdsProblem({.warning = 10, .critical = 10}),
            "--warning (10) must be at least 1 and below --critical (10)");
  EXPECT_TRUE(thresholdsProblem({.warning = 0}));
  EXPECT_EQ(thresholdsProblem({.stale = 0}), "--stale (0) must be at least 1");
  // A negative threshold is an error, but 0 is accepted because it means that problem zones do not
  // warn.
  EXPECT_EQ(thresholdsProblem({.problemZones = -1}), "--problem-zones (-1) must be 0 or more");
  EXPECT_FALSE(thresholdsProblem({.problemZones = 0}));
  // UNKNOWN is for a status that could not be judged, and its line has no performance data.
  EXPECT_EQ(unknownCheck("status file unreadable: x").line, "VODARURER UNKNOWN - status file unreadable: x");
}

TEST(StatusSnapshot, ReadsWhatTheDaemonWrites) {
  // The times use different offsets on purpose: 04:03:05+01:00 is 03:03:05 UTC, one minute before
  // updated_at.
  auto s = readSnapshot(R"({
  "activity": "uploading 2 of 5 zones",
  "backend": "BIND",
  "holding_removals": true,
  "interval_seconds": 60,
  "last_controller_error": "auth",
  "last_controller_error_at": "2026-01-02T03:00:00Z",
  "last_sync_at": "2026-01-02T04:03:05+01:00",
  "listing_complete": false,
  "local_zones": 3,
  "mass_removal_held": false,
  "pid": 77,
  "slaves_covered": false,
  "slaves_coverage": {"slaves": [{"slave": "192.0.2.1", "verdict": "not covered",
    "gaps": [{"reason": "zone notify off", "transfer": false, "notify": true, "zones": ["a.example"], "zone_count": 4}]},
    {"slave": "192.0.2.2", "verdict": "covered by default"}]},
  "started_at": "2026-01-02T02:00:00Z",
  "updated_at": "2026-01-02T03:04:05Z",
  "version": "2026.01.02.0304",
  "zones_pending_upload": 3
})");
  ASSERT_TRUE(s) << s.error().message();
  EXPECT_EQ(s->updatedAt, kNow);
  EXPECT_EQ(s->lastSync, kNow - 1min);
  EXPECT_EQ(s->pid, 77);
  EXPECT_EQ(s->interval, 60s);
  EXPECT_EQ(s->localZones, 3u);
  EXPECT_EQ(s->listingComplete, false);
  EXPECT_EQ(s->holdingRemovals, true);
  EXPECT_EQ(s->slavesCovered, false);
  ASSERT_TRUE(s->slavesCoverage);
  // The gap lists one zone but has a zone_count of 4, so three more are reported without names.
  // The brackets say notify because transfer is false in that gap.
  EXPECT_EQ(dns::coverageGapLines(*s->slavesCoverage),
            std::vector<std::string>{"192.0.2.1: zone notify off (notify) in a.example (+3 more)"});
  // This verdict comes without gaps, and is still kept apart from a plain "covered".
  EXPECT_EQ(s->slavesCoverage->slaves[1].state, dns::SlaveVerdict::State::coveredByDefault);
  EXPECT_EQ(s->lastControllerError, "auth");
  EXPECT_EQ(s->activity, "uploading 2 of 5 zones");
  EXPECT_EQ(s->pendingUploads, 3u);
  // The text has no propagation member. That is no error: the field stays unset, unlike a member
  // that is present but damaged.
  EXPECT_FALSE(s->propagation);
}

// The propagation check's member is read back as the check wrote it, and a
// damaged one makes the whole file unusable.
TEST(StatusSnapshot, ReadsThePropagationMember) {
  // The smallest file that readSnapshot accepts: these three members are required, and the rest
  // may be absent.
  nlohmann::json file = {{"interval_seconds", 60}, {"pid", 77}, {"updated_at", "2026-01-02T03:04:05Z"}};
  propagation::Summary found = propagationFound(2);
  found.checkedAt = kNow;
  found.slaves = {{.slave = "192.0.2.1", .reachable = false, .unreachableSince = kNow - 2min, .why = "timed out"}};
  found.problems = {{.zone = "a.example", .slave = "192.0.2.1", .state = propagation::PairState::missing,
                     .since = kNow - 12min, .localSerial = 7, .reason = "REFUSED"}};
  file[propagation::kStatusKey] = propagation::statusMember(found);
  // Goes through text, so the test covers the parsing of the whole file and not just the
  // conversion of the member.
  auto s = readSnapshot(file.dump());
  ASSERT_TRUE(s) << s.error().message();
  ASSERT_TRUE(s->propagation);
  EXPECT_EQ(s->propagation->problemZones, 2u);
  EXPECT_EQ(s->propagation->worstLag, 720s);
  EXPECT_EQ(s->propagation->checkedAt, kNow);
  ASSERT_EQ(s->propagation->problems.size(), 1u);
  EXPECT_EQ(s->propagation->problems[0].reason, "REFUSED");
  EXPECT_EQ(s->propagation->slaves[0].why, "timed out");

  // The file was good a moment ago, so this one wrong count is what makes it fail. The error gives
  // the full path, to tell it from a fault in the daemon's own members.
  file[propagation::kStatusKey]["pairs"]["missing"] = "many";
  s = readSnapshot(file.dump());
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().message(), "status file has no valid \"propagation.pairs\"");
  // A member that is not an object fails as well, and is not treated as absent.
  file[propagation::kStatusKey] = 3;
  EXPECT_FALSE(readSnapshot(file.dump()));
}

// A damaged file is never taken for a healthy daemon.
TEST(StatusSnapshot, RefusesADamagedFile) {
  // A valid body without its braces. The cases that add one optional member to it fail because of
  // that member alone.
  const std::string base = R"("interval_seconds": 60, "pid": 77, "updated_at": "2026-01-02T03:04:05Z")";
  struct Case {
    std::string text;
    std::string error;
  } cases[] = {
      {"{\"pid\": 7", "status file is not JSON"},
      {"[1, 2]", "status file is not a JSON object"},
      {R"({"interval_seconds": 60, "pid": 77})", "status file has no valid \"updated_at\""},
      {R"({"interval_seconds": 60, "pid": 77, "updated_at": "yesterday"})", "status file has no valid \"updated_at\""},
      {R"({"interval_seconds": 60, "pid": -1, "updated_at": "2026-01-02T03:04:05Z"})",
       "status file has no valid \"pid\""},
      {R"({"interval_seconds": 0, "pid": 77, "updated_at": "2026-01-02T03:04:05Z"})",
       "status file has no valid \"interval_seconds\""},
      {"{" + base + R"(, "holding_removals": "no"})", "status file has no valid \"holding_removals\""},
      {"{" + base + R"(, "local_zones": -3})", "status file has no valid \"local_zones\""},
      {"{" + base + R"(, "last_sync_at": 1767323045})", "status file has no valid \"last_sync_at\""},
      {"{" + base + R"(, "slaves_coverage": {"slaves": [{"slave": "192.0.2.1", "verdict": "fine"}]}})",
       "status file has no valid \"slaves_coverage\""},
  };
  for (const auto& c : cases) {
    auto s = readSnapshot(c.text);
    ASSERT_FALSE(s) << c.text;
    EXPECT_EQ(s.error().message(), c.error) << c.text;
  }
}

TEST(Rfc3339, ReadsBackWhatItWritesAndOtherOffsets) {
  const auto at = std::chrono::system_clock::from_time_t(1'767'323'045);
  // The written form has whole seconds, so the round trip is exact for a time like this one, which
  // has no fraction.
  EXPECT_EQ(parseRfc3339(rfc3339(at)), at);
  struct Case {
    const char* text;
    std::optional<TimePoint> want;
  } cases[] = {
      {"2026-01-02T03:04:05Z", at},
      {"2026-01-02t03:04:05.250z", at},
      {"2026-01-02T05:34:05+02:30", at},
      {"2026-01-01T22:04:05-05:00", at},
      {"2026-01-02 03:04:05Z", std::nullopt},
      {"2026-01-02T03:04:05", std::nullopt},
      {"2026-13-02T03:04:05Z", std::nullopt},
      {"2026-01-02T03:04:05Z trailing", std::nullopt},
      {"2026-01-02T03:04:05.Z", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parseRfc3339(c.text), c.want) << c.text;
}

// What keeps each slave out, under the slaves' line.
TEST(StatusDescribe, NamesWhatKeepsEachSlaveOut) {
  Snapshot s = healthy();
  s.slavesCovered = false;
  dns::SlaveVerdict slave{.slave = "192.0.2.1"};
  // Transfer is true and notify false, which the description turns into "(transfer)".
  dns::addGap(slave, dns::CoverageReason::zoneLists, true, false, "a.example");
  s.slavesCoverage = dns::CoverageVerdict{.slaves = {slave, {.slave = "192.0.2.2", .state = dns::SlaveVerdict::State::covered}}};
  const std::string text = describe(s, true, kNow);
  // Looks for a part of the text, so other lines may change freely. The reasons are indented by 13
  // columns to stand under the value after "slaves:".
  EXPECT_NE(text.find("slaves:      NOT covered\n             192.0.2.1: zone lists (transfer) in a.example\n"),
            std::string::npos)
      << text;
}
