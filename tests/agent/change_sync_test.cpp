// The agent's loop between ticks: the real BIND listing of a configuration
// held in memory, folder watches on a fake clock telling what changed, a
// fake controller.
#include <gtest/gtest.h>

#include "agent/agent.h"
#include "agent/beat_schedule.h"
#include "fakes.h"
#include "logging/logging.h"
#include "testutil/fake_clock.h"
#include "testutil/fake_folder_watch.h"
#include "testutil/fake_runner.h"
#include "testutil/memory_files.h"

using namespace std::chrono_literals;
using namespace vodarurer;
using namespace vodarurer::agent;
using namespace vodarurer::agent::testing;
using Happening = testutil::FakeFolderWatcher::Happening;

namespace {

constexpr const char* kConf = "/etc/bind/named.conf";
constexpr const char* kZones = "/etc/bind/zones.conf";
constexpr const char* kBind = "/etc/bind";
constexpr const char* kZonesD = "/etc/bind/zones.d";

std::string zone(const std::string& name) { return "zone \"" + name + "\" { type primary; file \"db\"; };\n"; }

bool uploaded(const FakeController& ctrl, const std::string& zone) {
  for (const auto& upload : ctrl.uploads) {
    if (std::find(upload.begin(), upload.end(), zone) != upload.end()) return true;
  }
  return false;
}

// named.conf includes zones.conf and every zones.d/*.conf; the loop runs on
// a fake clock until a time after its start, ticking every minute.
// told: the loop tells the watch while it waits (as the service manager's
// watchdog has it), every 100 ms; the changes of `edits` are made then.
// Untold, it wakes for nothing but changes and beats.
struct RunOptions {
  bool watchChanges = true;
  bool told = true;
  bool spreadBeats = false;
};

struct ChangeSync : ::testing::Test {
  testutil::FakeClock clock;
  testutil::FollowingWallClock wall{clock};
  testutil::FakeRunner runner;
  testutil::MemoryFiles files;
  testutil::FakeFolderWatcher watcher{clock};
  std::shared_ptr<FakeController> ctrl = std::make_shared<FakeController>();
  logging::Capture log;
  support::Clock::TimePoint start;
  struct Sync {
    std::chrono::milliseconds at;  // after the start
    status::TickSummary summary;
  };
  std::vector<Sync> syncs;  // ticks and syncs of changes
  status::Progress progress;  // as the status file tells of them
  // Files changed at set times, whether or not a watch tells of it.
  std::vector<std::pair<std::chrono::milliseconds, std::function<void()>>> edits;

  void SetUp() override { fresh(); }

  // Back to the start, for the next case of a table.
  void fresh() {
    files.files = {{kConf, "include \"/etc/bind/zones.conf\";\ninclude \"/etc/bind/zones.d/*.conf\";\n"},
                   {kZones, zone("a.example")},
                   {"/etc/bind/zones.d/b.conf", zone("b.example")}};
    ctrl = std::make_shared<FakeController>();
    syncs.clear();
    progress = {};
    edits.clear();
    watcher.script.clear();
    watcher.openFails.reset();
    watcher.addFails.clear();
    watcher.opened = 0;
    watcher.added.clear();
    log.clear();
    start = clock.now();
  }

  // Written in place now: the file's time is the wall clock's.
  void writeNow(const std::string& path, const std::string& text) {
    files.files[path] = text;
    files.modified[path] = wall.now();
  }

  std::chrono::milliseconds sinceStart() const {
    return std::chrono::duration_cast<std::chrono::milliseconds>(clock.now() - start);
  }

  void run(std::chrono::milliseconds until, RunOptions options = {}) {
    config::Config cfg;
    cfg.Interval = 60;
    cfg.WatchChanges = options.watchChanges;
    cfg.SpreadBeats = options.spreadBeats;
    cfg.DNSServer = "bind";
    cfg.NamedConfPath = kConf;
    const support::System system{
        .runner = runner, .clock = clock, .files = files, .wallClock = wall, .folderWatcher = watcher};
    Agent agent(ctrl, keptEngine(nullptr, cfg, system), Metadata{"v", "b", "c"}, cfg, system);
    agent.detectPanel = [] { return std::string("N/A"); };
    agent.buildOwners = [](const std::vector<std::string>&, const std::string&) { return controller::OwnerMap{}; };
    support::CancelToken cancel;
    agent.watch.ticked = [&](const status::TickSummary& s) {
      syncs.push_back({sinceStart(), s});
      progress.recordTick(s);
    };
    if (options.told) {
      agent.watch.waitingEvery = 100ms;
      agent.watch.waiting = [&] {
        std::erase_if(edits, [&](auto& edit) {
          if (edit.first > sinceStart()) return false;
          edit.second();
          return true;
        });
        if (sinceStart() >= until) cancel.cancel();
      };
    } else {
      watcher.script.push_back(at(until, [&] { cancel.cancel(); }, {}));
    }
    agent.Run(cancel);
  }

  Happening at(std::chrono::milliseconds when, std::function<void()> change,
               std::vector<support::FolderEvent> events) {
    return {.at = start + when, .change = std::move(change), .events = std::move(events)};
  }

  std::vector<std::chrono::milliseconds> changeSyncTimes() const {
    std::vector<std::chrono::milliseconds> times;
    for (const auto& s : syncs) {
      if (s.summary.betweenTicks) times.push_back(s.at);
    }
    return times;
  }

  std::size_t logged(std::string_view prefix) const {
    const auto lines = log.lines();
    return std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.starts_with(prefix); });
  }
};

}  // namespace

// Every way a panel adds a zone reaches the controller in the sync that
// starts a quiet spell after the change, long before the first tick.
TEST_F(ChangeSync, EachKindOfChangeStartsASyncAfterAQuietSpell) {
  struct Case {
    std::string name;
    std::function<void(testutil::MemoryFiles&)> change;
    std::vector<support::FolderEvent> events;
    std::string zone;  // uploaded by that sync
  } cases[] = {
      {"written in place", [](auto& f) { f.files[kZones] += zone("inplace.example"); }, {{kBind, "zones.conf"}},
       "inplace.example"},
      {"renamed into place",
       [](auto& f) { f.files[kZones] = zone("a.example") + zone("renamed.example"); },
       {{kBind, "zones.conf.tmp"}, {kBind, "zones.conf.tmp"}, {kBind, "zones.conf"}},
       "renamed.example"},
      {"new file of a pattern", [](auto& f) { f.files["/etc/bind/zones.d/c.conf"] = zone("c.example"); },
       {{kZonesD, "c.conf"}}, "c.example"},
      {"include added",
       [](auto& f) {
         f.files["/etc/more/more.conf"] = zone("more.example");
         f.files[kConf] += "include \"/etc/more/more.conf\";\n";
       },
       {{kBind, "named.conf"}}, "more.example"},
  };
  for (const auto& c : cases) {
    fresh();
    watcher.script = {at(5s, [&] { c.change(files); }, c.events)};
    run(10s);
    EXPECT_EQ(changeSyncTimes(), std::vector<std::chrono::milliseconds>{5300ms}) << c.name;
    EXPECT_TRUE(uploaded(*ctrl, c.zone)) << c.name;
    EXPECT_EQ(logged("[watch] "), 2u) << c.name << "\n" << log.text();  // watching, then the sync
  }
}

// The file an added include names is watched from the sync that read it on.
TEST_F(ChangeSync, AFileIncludedByAChangeIsWatchedFromThenOn) {
  watcher.script = {
      at(5s,
         [&] {
           files.files["/etc/more/more.conf"] = zone("more.example");
           files.files[kConf] += "include \"/etc/more/more.conf\";\n";
         },
         {{kBind, "named.conf"}}),
      at(8s, [&] { files.files["/etc/more/more.conf"] += zone("later.example"); }, {{"/etc/more", "more.conf"}}),
  };
  run(10s);
  EXPECT_EQ(changeSyncTimes(), (std::vector<std::chrono::milliseconds>{5300ms, 8300ms}));
  EXPECT_TRUE(uploaded(*ctrl, "later.example"));
  EXPECT_TRUE(watcher.watched.contains("/etc/more"));
}

// A change made after the listing read a file but before its folder is
// watched tells no event: the watch finds it when it arms, and syncs it as
// any change, not at the next tick.
TEST_F(ChangeSync, AChangeBeforeTheWatchIsArmedIsSyncedToo) {
  watcher.script = {at(5s,
                       [&] {
                         files.files["/etc/more/more.conf"] = zone("more.example");
                         files.files[kConf] += "include \"/etc/more/more.conf\";\n";
                       },
                       {{kBind, "named.conf"}})};
  ctrl->duringUpload = [&] {
    if (!uploaded(*ctrl, "more.example")) return;
    files.files["/etc/more/more.conf"] = zone("more.example") + zone("later.example");
  };
  run(10s, {.told = false});
  EXPECT_EQ(changeSyncTimes(), (std::vector<std::chrono::milliseconds>{5300ms, 6300ms})) << log.text();
  EXPECT_TRUE(uploaded(*ctrl, "later.example"));
}

// A deleted include is a configuration named would refuse: the sync runs,
// finds the listing incomplete and holds the removal of its zones.
TEST_F(ChangeSync, ADeletedIncludeStartsASyncThatHoldsItsZones) {
  watcher.script = {at(70s, [&] { files.files.erase(kZones); }, {{kBind, "zones.conf"}})};
  run(75s);
  ASSERT_EQ(changeSyncTimes(), std::vector<std::chrono::milliseconds>{70300ms});
  const status::TickSummary& sync = syncs.back().summary;
  EXPECT_FALSE(sync.listingComplete);
  EXPECT_TRUE(sync.holdingRemovals);
  EXPECT_TRUE(ctrl->removals.empty());
}

// Changes are taken together: a sync waits for a quiet spell of 300 ms, at
// most 2 s after the first change, and listings start a second apart.
TEST_F(ChangeSync, ChangesAreTakenTogether) {
  struct Case {
    std::string name;
    int changes;
    std::chrono::milliseconds apart;
    std::vector<std::chrono::milliseconds> want;
  } cases[] = {
      {"a burst", 10, 100ms, {6200ms}},
      {"a storm longer than the longest wait", 30, 100ms, {7000ms, 8200ms}},
      {"two changes soon after a sync", 2, 400ms, {5300ms, 6300ms}},
  };
  for (const auto& c : cases) {
    fresh();
    for (int i = 0; i < c.changes; i++) {
      const std::string name = "n" + std::to_string(i) + ".conf";
      const auto write = [this, name] { files.files[std::string(kZonesD) + "/" + name] = zone(name + ".example"); };
      watcher.script.push_back(at(5s + i * c.apart, write, {{kZonesD, name}}));
    }
    run(10s);
    EXPECT_EQ(changeSyncTimes(), c.want) << c.name;
  }
}

// What the listing read is what it reads now: an event without a change
// starts nothing, and neither does the daemon's own edit of named.conf,
// made in the tick before its listing.
TEST_F(ChangeSync, WhatTheListingAlreadyReadStartsNoSync) {
  ctrl->slaveIPs = std::vector<std::string>{"192.0.2.1"};
  files.files[kConf] = "options {\n  directory \"/etc/bind\";\n};\n" + files.files[kConf];
  const std::string before = files.files[kConf];
  watcher.script = {
      at(5s, [] {}, {{kBind, "zones.conf"}}),
      at(6s, [&] { files.files["/etc/bind/zones.conf.bak"] = "x"; }, {{kBind, "zones.conf.bak"}}),
      // The events of the tick's own edit, read once it has ended.
      at(60001ms, [] {}, {{kBind, "named.conf.tmp"}, {kBind, "named.conf"}}),
  };
  run(70s);
  EXPECT_NE(files.files[kConf], before) << "the tick edited named.conf for the slave\n" << log.text();
  EXPECT_TRUE(changeSyncTimes().empty()) << log.text();
  EXPECT_EQ(syncs.size(), 1u);
}

// Without the watch, the ticks sync as they always do; why is logged once,
// however many ticks try again.
TEST_F(ChangeSync, WhenWatchingFailsTheTicksStillSync) {
  struct Case {
    std::string name;
    std::function<void(ChangeSync&)> setUp;
    std::string logged;
    int opened;
  } cases[] = {
      {"no inotify instance left",
       [](ChangeSync& t) { t.watcher.openFails = Error::fromErrno("inotify_init1", EMFILE); },
       "[watch] cannot watch for changes: inotify_init1: too many open files — new zones wait for the next tick",
       0},
      {"no watch left",
       [](ChangeSync& t) {
         t.watcher.addFails.emplace(kZonesD, Error::fromErrno("inotify_add_watch /etc/bind/zones.d", ENOSPC));
       },
       "[watch] cannot watch /etc/bind/zones.d: inotify_add_watch /etc/bind/zones.d: no space left on device — new "
       "zones wait for the next tick",
       3},
      {"events lost",
       [](ChangeSync& t) { t.watcher.script = {{.at = t.start + 5s, .overflow = true}}; },
       "[watch] too many changes at once: events were lost — new zones wait for the next tick", 2},
  };
  for (const auto& c : cases) {
    fresh();
    c.setUp(*this);
    edits = {{10s, [&] { files.files["/etc/bind/zones.d/c.conf"] = zone("c.example"); }}};
    run(125s);
    EXPECT_TRUE(changeSyncTimes().empty()) << c.name;
    ASSERT_EQ(syncs.size(), 2u) << c.name;
    EXPECT_EQ(syncs[0].at, 60s) << c.name;
    EXPECT_TRUE(uploaded(*ctrl, "c.example")) << c.name;
    EXPECT_EQ(logged(c.logged), 1u) << c.name << "\n" << log.text();
    EXPECT_EQ(watcher.opened, c.opened) << c.name;
  }
}

TEST_F(ChangeSync, WatchChangesOffWatchesNothing) {
  watcher.script = {at(5s, [&] { files.files[kZones] += zone("x.example"); }, {{kBind, "zones.conf"}})};
  run(10s, {.watchChanges = false});
  EXPECT_EQ(watcher.opened, 0);
  EXPECT_TRUE(syncs.empty());
  EXPECT_EQ(logged("[watch] watch_changes is off: new zones wait for the next tick"), 1u) << log.text();
}

// Syncs of changes come seconds apart: a mass disappearance they see is held
// and left for the ticks to count.
TEST_F(ChangeSync, AMassDisappearanceSeenBetweenTicksIsLeftToTheTicks) {
  std::string many;
  for (int i = 0; i < 20; i++) many += zone("m" + std::to_string(i) + ".example");
  files.files["/etc/bind/zones.d/many.conf"] = many;
  watcher.script = {at(70s, [&] { files.files.erase("/etc/bind/zones.d/many.conf"); }, {{kZonesD, "many.conf"}})};
  run(125s);
  EXPECT_EQ(changeSyncTimes(), std::vector<std::chrono::milliseconds>{70300ms});
  EXPECT_EQ(logged("[zones][alert] 20 of 22 known zones vanished from local config — holding removals until the next "
                   "tick"),
            1u)
      << log.text();
  EXPECT_EQ(logged("[zones][alert] 20 of 22 known zones vanished from local config (tick 1/3)"), 1u) << log.text();
  EXPECT_TRUE(ctrl->removals.empty());
}

// With spread beats the start-up reports wait for the first beat; a change
// synced before it is preceded by them, the version first, as at any start.
TEST_F(ChangeSync, AChangeBeforeTheFirstBeatFollowsTheStartUpReports) {
  files.files["/etc/machine-id"] = "0123456789abcdef0123456789abcdef\n";
  const auto offset = beatOffset("0123456789abcdef0123456789abcdef", "", std::chrono::seconds(60));
  ASSERT_GT(offset, 5s);
  watcher.script = {at(2s, [&] { files.files[kZones] += zone("early.example"); }, {{kBind, "zones.conf"}})};
  run(4s, {.spreadBeats = true});
  ASSERT_EQ(changeSyncTimes(), std::vector<std::chrono::milliseconds>{2300ms});
  EXPECT_EQ(ctrl->calls, (std::vector<std::string>{"version v", "engine bind", "panel N/A", "bulk_insert"}));
}

// A panel regenerating zones.conf in place, one statement per line over
// three seconds, ending as it began: the syncs the watch starts read it
// half-written, and send no removal. The same rewrite without one of its
// zones removes that zone, within an interval of the file going quiet.
TEST_F(ChangeSync, APanelRewritingAFileInPlaceRemovesOnlyWhatReallyWent) {
  std::vector<std::string> lines;
  for (int i = 0; i < 100; i++) lines.push_back(zone("z" + std::to_string(i) + ".example"));
  for (const bool leaveOut : {false, true}) {
    SCOPED_TRACE(leaveOut);
    fresh();
    std::string all;
    for (const auto& line : lines) all += line;
    files.files[kZones] = all;
    // Truncated at 65 s, then a line every 30 ms: whole again at 68 s.
    watcher.script.push_back(at(65s, [&] { writeNow(kZones, ""); }, {{kBind, "zones.conf"}}));
    for (std::size_t i = 0; i < lines.size(); i++) {
      if (leaveOut && i == 50) continue;
      watcher.script.push_back(at(65s + 30ms * int(i + 1),
                                  [this, &lines, i, leaveOut] {
                                    std::string text = files.files[kZones] + lines[i];
                                    writeNow(kZones, text);
                                  },
                                  {{kBind, "zones.conf"}}));
    }
    run(130s);
    ASSERT_GE(changeSyncTimes().size(), 2u) << log.text();
    if (!leaveOut) {
      EXPECT_TRUE(ctrl->removals.empty()) << log.text();
      continue;
    }
    ASSERT_EQ(ctrl->removals, std::vector<std::vector<std::string>>{{"z50.example"}}) << log.text();
    const auto removedAt = std::find_if(syncs.begin(), syncs.end(), [](auto& s) { return s.summary.zonesRemoved > 0; });
    ASSERT_NE(removedAt, syncs.end());
    EXPECT_LE(removedAt->at, 68s + 60s) << "within an interval of the file going quiet";
    EXPECT_TRUE(removedAt->summary.betweenTicks) << "the watch read it again once it stood still";
  }
}

// A file touched, or written again with the bytes it held, holds what the
// listing read: no sync.
TEST_F(ChangeSync, ATouchOrTheSameBytesStartsNoSync) {
  const std::string held = files.files[kZones];
  watcher.script = {
      at(5s, [&] { writeNow(kZones, held); }, {{kBind, "zones.conf"}}),
      at(7s, [&] { writeNow(kZones, ""); }, {{kBind, "zones.conf"}}),
      at(7001ms, [&] { writeNow(kZones, held); }, {{kBind, "zones.conf"}}),
  };
  run(10s);
  EXPECT_TRUE(changeSyncTimes().empty()) << log.text();
}

// A watch stays with the folder it was put on: a link swapped to another
// folder (or a file system mounted over it) tells it nothing. The folder is
// found to be another, watched again, and what it holds now synced.
TEST_F(ChangeSync, AWatchedFolderThatBecameAnotherIsWatchedAgain) {
  files.files[kConf] = "include \"/etc/bind/zones.conf\";\ninclude \"/etc/bind/sites/site.conf\";\n";
  files.files["/srv/a/site.conf"] = zone("a-site.example");
  files.links["/etc/bind/sites"] = "/srv/a";
  edits = {{10s, [&] {
              files.files["/srv/b/site.conf"] = zone("b-site.example");
              files.links["/etc/bind/sites"] = "/srv/b";
            }}};
  run(20s);
  ASSERT_EQ(changeSyncTimes().size(), 1u) << log.text();
  EXPECT_LE(changeSyncTimes()[0], 10s + kFoldersCheckedEvery + kQuietSpell);
  EXPECT_TRUE(uploaded(*ctrl, "b-site.example")) << log.text();
  EXPECT_EQ(logged("[watch] /etc/bind/sites is another folder now (a link swapped, or a file system mounted over "
                   "it): watching it again"),
            1u)
      << log.text();
  EXPECT_EQ(std::count(watcher.added.begin(), watcher.added.end(), "/etc/bind/sites"), 2);
}

// The controller unreachable, the panel touching and changing named.conf
// between ticks: the syncs of changes send what they can, but only a tick
// whose heartbeat the controller answers counts as a successful sync.
TEST_F(ChangeSync, ASyncBetweenTicksIsNoSuccessfulSync) {
  ctrl->heartbeats = {"!connection refused", "!connection refused"};
  for (int i = 0; i < 20; i++) {
    const std::string name = "n" + std::to_string(i) + ".conf";
    watcher.script.push_back(
        at(61s + 5s * i, [this, name] { files.files[std::string(kZonesD) + "/" + name] = zone(name + ".example"); },
           {{kZonesD, name}}));
  }
  run(170s);
  EXPECT_GE(changeSyncTimes().size(), 10u);
  EXPECT_FALSE(progress.lastSync) << "no heartbeat was answered";
}
