// Between ticks, the real daemon syncs what a panel changes in the files its
// listing reads, seen through the machine's inotify.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include <fmt/format.h>

#include "testutil/daemon_harness.h"

using namespace std::chrono_literals;
using namespace vodarurer;
using namespace vodarurer::testutil;

namespace {

class ChangeWatch : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!runningAsRoot()) GTEST_SKIP() << "the daemon runs as root in a private mount namespace";
  }
};

std::string zone(const std::string& name) { return "zone \"" + name + "\" { type primary; file \"db\"; };\n"; }

void append(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::app) << text; }

std::size_t countLogged(const DaemonHarness& h, const std::string& prefix, const std::string& end = "") {
  const auto lines = h.logLines();
  return std::count_if(lines.begin(), lines.end(),
                       [&](const std::string& line) { return line.starts_with(prefix) && line.ends_with(end); });
}

bool loggedStart(const DaemonHarness& h, const std::string& prefix) { return countLogged(h, prefix) > 0; }

}  // namespace

// The interval is an hour: only a sync of a change brings a zone to the
// controller before the test's time is up.
TEST_F(ChangeWatch, EachKindOfChangeIsSyncedBetweenTicks) {
  struct Case {
    std::string name;
    std::function<void(const std::string& named)> change;  // in the folder of named.conf
    std::string zone;      // reaches the controller
    std::string changed;   // the path the sync names, below that folder
  } cases[] = {
      {"written in place", [](const std::string& d) { append(d + "/zones.conf", zone("inplace.example")); },
       "inplace.example", "zones.conf"},
      {"renamed into place",
       [](const std::string& d) { replaceFile(d + "/zones.conf", zone("a.example") + zone("renamed.example")); },
       "renamed.example", "zones.conf"},
      {"new file of a pattern",
       [](const std::string& d) { std::ofstream(d + "/zones.d/new.conf") << zone("pattern.example"); },
       "pattern.example", "zones.d/new.conf"},
      {"include added",
       [](const std::string& d) {
         std::filesystem::create_directories(d + "/more");
         std::ofstream(d + "/more/more.conf") << zone("more.example");
         append(d + "/named.conf", "include \"" + d + "/more/more.conf\";\n");
       },
       "more.example", "named.conf"},
  };
  for (const auto& c : cases) {
    DaemonHarness h("", {.interval = 3600});
    const std::string named = h.dir().file("named");
    std::filesystem::create_directories(named + "/zones.d");
    replaceFile(named + "/zones.conf", zone("a.example"));
    replaceFile(named + "/zones.d/b.conf", zone("b.example"));
    replaceFile(named + "/named.conf", "include \"" + named + "/zones.conf\";\ninclude \"" + named +
                                           "/zones.d/*.conf\";\n");
    h.start();
    ASSERT_TRUE(h.waitFor([&] { return loggedStart(h, "[watch] watching "); })) << c.name << h.output();
    c.change(named);
    ASSERT_TRUE(h.waitFor([&] { return h.controller()->zones().count(c.zone) == 1; })) << c.name << h.output();
    EXPECT_TRUE(h.logged("[watch] " + named + "/" + c.changed + " changed — syncing the zones")) << c.name
                                                                                                  << h.output();
    EXPECT_EQ(h.requestsTo("/api/last_seen"), 0u) << c.name << ": the heartbeat stays with the ticks";
    // Before the first beat, as at any start: the version first, then the
    // engine and the panel, then the zones.
    std::vector<std::string> paths;
    for (const auto& r : h.controller()->requests()) paths.push_back(r["path"]);
    EXPECT_EQ(std::vector<std::string>(paths.begin(), paths.begin() + std::min<std::size_t>(paths.size(), 4)),
              (std::vector<std::string>{"/api/version", "/api/servers/send-dns-server-type",
                                        "/api/servers/send-panel-info", "/api/zones/bulk_insert"}))
        << c.name;
    if (c.name != "include added") continue;
    // The file the new include names is watched from then on.
    append(named + "/more/more.conf", zone("later.example"));
    ASSERT_TRUE(h.waitFor([&] { return h.controller()->zones().count("later.example") == 1; })) << h.output();
  }
}

// named would refuse a configuration whose include is gone: the sync it
// starts holds the removal of the zones it held.
TEST_F(ChangeWatch, ADeletedIncludeStartsASyncThatHoldsRemovals) {
  DaemonHarness h("", {.interval = 3600});
  const std::string named = h.dir().file("named");
  replaceFile(named + "/zones.conf", zone("a.example"));
  replaceFile(named + "/named.conf", zone("top.example") + "include \"" + named + "/zones.conf\";\n");
  h.start();
  ASSERT_TRUE(h.waitFor([&] { return loggedStart(h, "[watch] watching "); })) << h.output();
  append(named + "/named.conf", zone("first.example"));
  ASSERT_TRUE(h.waitFor([&] { return h.controller()->zones().size() == 3; })) << h.output();

  std::filesystem::remove(named + "/zones.conf");
  ASSERT_TRUE(h.waitFor([&] { return h.status()["listing_complete"] == false; })) << h.output();
  // Seen by a sync between ticks: the one the deletion starts, or the
  // reading again of named.conf just written.
  EXPECT_EQ(h.requestsTo("/api/last_seen"), 0u) << h.output();
  EXPECT_EQ(h.status()["holding_removals"], true);
  EXPECT_EQ(h.requestsTo("/api/zones/delete"), 0u);
}

// The tick edits named.conf for the controller's slave before it lists: the
// watch sees the edit, and the listing already read it.
TEST_F(ChangeWatch, TheDaemonsOwnEditStartsNoSync) {
  DaemonHarness h("options {\n    directory \"/tmp\";\n};\n" + zone("a.example"), {.interval = 1});
  h.controller()->setSlaveIPs({"127.0.0.2"});
  h.start();
  ASSERT_TRUE(h.waitFor([&] { return loggedStart(h, "[bind][ensure] updated "); })) << h.output();
  ASSERT_TRUE(h.waitTicks(3)) << h.output();
  EXPECT_NE(readAll(h.dir().file("named/named.conf")).find("127.0.0.2"), std::string::npos);
  EXPECT_FALSE(loggedStart(h, "[watch] " + h.dir().file("named"))) << h.output();
}

// A panel rewriting a thousand files at once makes one sync. The burst is
// one only if the test wrote it without a pause as long as the quiet spell:
// a slower one may make a sync for each stretch of it.
TEST_F(ChangeWatch, ABurstOfChangesMakesOneSync) {
  DaemonHarness h("", {.interval = 3600});
  const std::string named = h.dir().file("named");
  std::filesystem::create_directories(named + "/zones.d");
  replaceFile(named + "/zones.d/a.conf", zone("a.example"));
  replaceFile(named + "/named.conf", "include \"" + named + "/zones.d/*.conf\";\n");
  h.start();
  ASSERT_TRUE(h.waitFor([&] { return loggedStart(h, "[watch] watching "); })) << h.output();

  constexpr int kFiles = 1000;
  const auto began = std::chrono::steady_clock::now();
  for (int i = 0; i < kFiles; i++) {
    replaceFile(fmt::format("{}/zones.d/{}.conf", named, i), zone(fmt::format("burst{}.example", i)));
  }
  const auto took = std::chrono::steady_clock::now() - began;
  ASSERT_TRUE(h.waitFor([&] { return h.controller()->zones().size() == kFiles + 1; })) << h.output();
  const std::size_t syncs = countLogged(h, "[watch] ", " changed — syncing the zones");
  if (took < 250ms) {
    EXPECT_EQ(syncs, 1u) << h.output();
  } else {
    EXPECT_LE(syncs, 2 + std::size_t(took / 1s)) << "the burst took " << (took / 1ms) << " ms\n" << h.output();
  }
}

// Without an inotify instance or watch left (the limits lowered for the
// daemon alone), the ticks sync as they always did, and why is logged once.
TEST_F(ChangeWatch, WithoutWatchesTheTicksStillSync) {
  struct Case {
    std::string limit;  // of /proc/sys/user, set to 0
    std::string logged;
  } cases[] = {
      {"max_inotify_instances", "[watch] cannot watch for changes: inotify_init1: "},
      {"max_inotify_watches", "[watch] cannot watch /"},
  };
  for (const auto& c : cases) {
    DaemonHarness h(zone("a.example"), {.interval = 1,
                                        .ownUserNamespace = true,
                                        .beforeDaemon = "echo 0 > /proc/sys/user/" + c.limit + " || exit 97"});
    h.start();
    ASSERT_TRUE(h.waitFor([&] { return h.controller()->zones().count("a.example") == 1; })) << c.limit << h.output();
    append(h.dir().file("named/named.conf"), zone("later.example"));
    ASSERT_TRUE(h.waitFor([&] { return h.controller()->zones().count("later.example") == 1; })) << c.limit
                                                                                                  << h.output();
    ASSERT_TRUE(h.waitTicks(2)) << c.limit << h.output();
    EXPECT_EQ(countLogged(h, c.logged, " — new zones wait for the next tick"), 1u) << c.limit << h.output();
    EXPECT_FALSE(loggedStart(h, "[watch] watching ")) << c.limit << h.output();
  }
}

namespace {

// How many in-place rewrites the panel test makes: a few in the suite;
// VODARURER_PANEL_REWRITES=20 for the long form.
int panelRewrites() {
  const char* n = std::getenv("VODARURER_PANEL_REWRITES");
  return n && std::atoi(n) > 0 ? std::atoi(n) : 2;
}

// A panel regenerating a file in place: truncated, then one statement a
// line, 30 ms apart, through one open file, as `>` and a loop of echo do.
void rewriteInPlace(const std::string& path, const std::vector<std::string>& zones) {
  std::ofstream out(path, std::ios::trunc);
  out.flush();
  for (const auto& z : zones) {
    std::this_thread::sleep_for(30ms);
    out << zone(z) << std::flush;
  }
}

}  // namespace

// The panel's rewrite of the zones file, in place over three seconds and
// ending as it began, sends no delete request however often it comes,
// though the watch syncs it half-written; a zone it really leaves out goes
// within seconds of the file going quiet, long before the next tick. The
// interval is an hour: only the watch's syncs act.
TEST_F(ChangeWatch, APanelRewritingInPlaceRemovesOnlyWhatItLeftOut) {
  DaemonHarness h("", {.interval = 3600});
  const std::string named = h.dir().file("named");
  const std::vector<std::string> zones = numberedZones("panel", 100);
  replaceFile(named + "/zones.conf", zonesConf(zones));
  replaceFile(named + "/named.conf", "include \"" + named + "/zones.conf\";\n");
  h.start();
  ASSERT_TRUE(h.waitFor([&] { return loggedStart(h, "[watch] watching "); })) << h.output();
  append(named + "/named.conf", zone("first.example"));
  ASSERT_TRUE(h.waitFor([&] { return h.controller()->zones().size() == zones.size() + 1; })) << h.output();

  // A listing of the file whole, once it stood still, after the syncs that
  // read it being written; and time for one that would confirm a removal.
  const auto settled = [&](const std::string& what) {
    ASSERT_TRUE(h.waitFor([&] { return h.status()["listing_quiet"] == false; })) << what << "\n" << h.output();
    ASSERT_TRUE(h.waitFor([&] { return h.status()["listing_quiet"] == true; })) << what << "\n" << h.output();
    std::this_thread::sleep_for(1500ms);
  };
  for (int run = 0; run < panelRewrites(); run++) {
    rewriteInPlace(named + "/zones.conf", zones);
    settled("run " + std::to_string(run));
    ASSERT_EQ(h.requestsTo("/api/zones/delete"), 0u) << "run " << run << "\n" << h.output();
    ASSERT_EQ(h.controller()->zones().size(), zones.size() + 1) << "run " << run;
  }
  EXPECT_TRUE(loggedStart(h, "[zones][alert] the files of the listing were written while or just before it read "
                             "them — holding "))
      << h.output();

  std::vector<std::string> without = zones;
  std::erase(without, "panel50.example");
  rewriteInPlace(named + "/zones.conf", without);
  const auto quietFrom = std::chrono::steady_clock::now();
  ASSERT_TRUE(h.waitFor([&] { return h.controller()->zones().count("panel50.example") == 0; })) << h.output();
  EXPECT_LT(std::chrono::steady_clock::now() - quietFrom, 10s);
  EXPECT_EQ(h.requestsTo("/api/zones/delete"), 1u) << h.output();
  EXPECT_EQ(h.requestsTo("/api/last_seen"), 0u) << "no tick came: the watch removed it";
  EXPECT_EQ(h.controller()->zones().size(), zones.size());
}
