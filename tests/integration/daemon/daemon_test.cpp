// The daemon as administrators run it: the real program, real named
// configuration files, the fake controller over TLS.
#include <pwd.h>
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

#include "controller/client.h"
#include "proclock/proclock.h"
#include "support/exec.h"
#include "testutil/daemon_harness.h"
#include "testutil/named_sandbox.h"

using namespace std::chrono_literals;
using namespace vodarurer;
using namespace vodarurer::testutil;

namespace {

class Daemon : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!runningAsRoot()) GTEST_SKIP() << "the daemon runs as root in a private mount namespace";
  }
};

}  // namespace

TEST_F(Daemon, UploadsNewZonesWithOwnersAndReportsRemovedOnes) {
  DaemonHarness h(zonesConf({"a.example", "b.example", "c.example"}),
                  {.cpanelOwners = "a.example: alice\nB.EXAMPLE: bob\n# c.example: nobody\n"});
  auto& daemon = h.start();
  ASSERT_TRUE(h.waitFor([&] { return h.controller()->zones().size() == 3; })) << h.output();
  EXPECT_EQ(h.controller()->zones(), (std::map<std::string, std::string>{
                                         {"a.example", "alice"}, {"b.example", "bob"}, {"c.example", "N/A"}}));
  EXPECT_TRUE(h.logged("[panel] Detected: cPanel"));
  EXPECT_EQ(h.requestsTo("/api/zones/bulk_insert"), 1u);

  replaceFile(h.dir().file("named/named.conf"), zonesConf({"a.example", "c.example", "d.example"}));
  // Removed when a second listing of the file standing still misses it.
  ASSERT_TRUE(h.waitFor([&] { return h.controller()->zones().count("b.example") == 0; })) << h.output();
  EXPECT_EQ(h.controller()->zones().count("d.example"), 1u);
  EXPECT_TRUE(h.logged("[zones] Zones removed: [b.example]"));

  auto status = h.status();
  EXPECT_EQ(status["local_zones"], 3);
  EXPECT_EQ(status["listing_complete"], true);
  EXPECT_EQ(status["holding_removals"], false);
  EXPECT_EQ(status["backend"], "BIND");
  EXPECT_TRUE(status.contains("pid") && status.contains("updated_at") && status.contains("version"));

  daemon.signal(SIGTERM);
  EXPECT_EQ(daemon.wait(20s), 0) << h.output();
}

// Plesk's owners are read again when a zone needs one the kept table does
// not hold, at most once a tick; a tick that needs none reads nothing.
TEST_F(Daemon, APleskDomainCreatedAfterStartIsUploadedWithItsOwner) {
  // Name and owner are separated by a tab, one zone to a line.
  DaemonHarness h(zonesConf({"a.example"}), {.pleskOwners = "a.example\talice\n"});
  h.start();
  ASSERT_TRUE(h.waitFor([&] { return h.controller()->zones().size() == 1; })) << h.output();
  EXPECT_TRUE(h.logged("[panel] Detected: Plesk")) << h.output();
  EXPECT_EQ(h.controller()->zones().at("a.example"), "alice");
  auto runs = [&] {
    const std::string text = readAll(h.dir().file("plesk-runs"));
    return std::count(text.begin(), text.end(), '\n');
  };
  ASSERT_TRUE(h.waitTicks(2));
  EXPECT_EQ(runs(), 1) << "no zone needed an owner since";

  // The owner is written before the zone. The other way round, a tick between the two edits would
  // find new.example without an owner and upload it as such, and the count of runs would be off.
  replaceFile(h.dir().file("plesk-owners"), "a.example\talice\nnew.example\tnina\n");
  replaceFile(h.dir().file("named/named.conf"), zonesConf({"a.example", "new.example"}));
  ASSERT_TRUE(h.waitFor([&] { return h.controller()->zones().size() == 2; })) << h.output();
  EXPECT_EQ(h.controller()->zones().at("new.example"), "nina");
  // One run at the start and one for new.example; a.example, whose owner was known, caused none.
  EXPECT_EQ(runs(), 2);
}

TEST_F(Daemon, AnUnreadableIncludeHoldsRemovals) {
  // The include's path depends on the harness's own folder, so the harness starts with an empty
  // configuration and the real one is written before the daemon runs.
  DaemonHarness h("");
  std::string included = h.dir().file("named/more.conf");
  replaceFile(included, "zone \"inc.example\" { type primary; file \"x\"; };\n");
  replaceFile(h.dir().file("named/named.conf"), zonesConf({"a.example"}, "include \"" + included + "\";\n"));
  h.start();
  ASSERT_TRUE(h.waitFor([&] { return h.controller()->zones().size() == 2; })) << h.output();

  // Still there, but a directory now: it cannot be read, so its zones are
  // not known to be gone.
  std::filesystem::remove(included);
  // The daemon runs as root, which file modes would not keep from reading. A directory in the
  // file's place fails to read for root as well.
  std::filesystem::create_directory(included);
  ASSERT_TRUE(h.waitTicks(2));
  EXPECT_EQ(h.controller()->zones().count("inc.example"), 1u);
  // The count is the one zone from the include; a.example was still read from named.conf and is
  // not in question.
  EXPECT_TRUE(h.logged("[zones][alert] zone listing incomplete — holding 1 removal(s) until the listing recovers"))
      << h.output();
  EXPECT_EQ(h.status()["holding_removals"], true);
  EXPECT_EQ(h.status()["listing_complete"], false);
}

// The server's user puts in an include's place what would hold or end a
// reading: a FIFO, a link to an endless device, a sparse file far larger
// than any configuration. Each is an unreadable file: the daemon keeps
// ticking and holds the removals of the zones it cannot see.
TEST_F(Daemon, AnIncludeTheServersUserReplacesNeitherHoldsNorEndsTheDaemon) {
  const passwd* bind = ::getpwnam("bind");
  if (!bind) GTEST_SKIP() << "needs the bind user of the bind9 package";
  DaemonHarness h("");
  const std::string folder = h.dir().file("named/server");
  std::filesystem::create_directories(folder);
  ASSERT_EQ(::chown(folder.c_str(), bind->pw_uid, bind->pw_gid), 0);
  const std::string included = folder + "/more.conf";
  replaceFile(included, "zone \"inc.example\" { type primary; file \"x\"; };\n");
  replaceFile(h.dir().file("named/named.conf"), zonesConf({"a.example"}, "include \"" + included + "\";\n"));
  h.start();
  ASSERT_TRUE(h.waitFor([&] { return h.controller()->zones().size() == 2; })) << h.output();

  struct Case {
    std::string plant, reason;
  };
  const Case cases[] = {
      {"mkfifo " + shellQuote(included), "not a regular file (a FIFO)"},
      {"ln -s /dev/zero " + shellQuote(included), "not a regular file (a character device)"},
      {"truncate -s 300G " + shellQuote(included), "file too large"},
  };
  for (const auto& c : cases) {
    const std::string attack = "rm -f " + shellQuote(included) + " && " + c.plant;
    auto planted = runProgram(inPrivateMounts("setpriv --reuid=bind --regid=bind --clear-groups sh -c " +
                                              shellQuote(attack)));
    ASSERT_EQ(planted.exitCode, 0) << c.plant << ": " << planted.err;
    ASSERT_TRUE(h.waitTicks(2)) << c.plant << "\n" << h.output();
    // Named by the path named opens it by, a link in its place too.
    EXPECT_TRUE(h.logged("[bind][error] cannot read " + included + ": read " + included + ": " + c.reason +
                         " — zones in this file will be missing from the listing this pass"))
        << c.plant << "\n" << h.output();
    EXPECT_EQ(h.status()["holding_removals"], true) << c.plant;
    EXPECT_EQ(h.controller()->zones().count("inc.example"), 1u) << c.plant;
  }
  EXPECT_EQ(h.requestsTo("/api/zones/delete"), 0u) << h.output();
}

// A panel rewrites an include by deleting it and creating it again; a tick
// caught between the two sees an include named would refuse, and holds.
TEST_F(Daemon, AnIncludeDeletedAndCreatedAgainRemovesNothing) {
  DaemonHarness h("");
  const std::string included = h.dir().file("named/panel.conf");
  // Kept in a variable so that the same text can be written back later: after the recovery there
  // is nothing to add or remove.
  const std::string zones = "zone \"panel.example\" { type primary; file \"x\"; };\n";
  replaceFile(included, zones);
  replaceFile(h.dir().file("named/named.conf"), zonesConf({"a.example"}, "include \"" + included + "\";\n"));
  h.start();
  ASSERT_TRUE(h.waitFor([&] { return h.controller()->zones().size() == 2; })) << h.output();

  std::filesystem::remove(included);
  ASSERT_TRUE(h.waitTicks(2));
  EXPECT_TRUE(h.logged("[bind][warn] include \"" + included + "\" in \"" + h.dir().file("named/named.conf") +
                       "\" not found (read as " + included +
                       ") — named would not load this configuration; the listing is incomplete and removals are "
                       "held"))
      << h.output();
  EXPECT_EQ(h.status()["listing_complete"], false);
  replaceFile(included, zones);
  ASSERT_TRUE(h.waitTicks(2));
  EXPECT_EQ(h.status()["listing_complete"], true);
  EXPECT_EQ(h.controller()->zones().count("panel.example"), 1u);
  // Checking that the zone is there would not be enough, since a zone deleted and then uploaded
  // again looks the same at the end. No delete request may have been made at all.
  EXPECT_EQ(h.requestsTo("/api/zones/delete"), 0u) << h.output();
}

// A panel rewriting named.conf in place is caught half-way: one tick reads
// no views at all. The configured view is still the one listed afterwards.
TEST_F(Daemon, TheConfiguredViewOutlivesAReadWithoutViews) {
  const std::string views =
      "view \"internal\" {\n  match-clients { 127.0.0.1; };\n  zone \"in.example\" { type primary; file \"in.db\"; };\n};\n"
      "view \"external\" {\n  match-clients { any; };\n  zone \"out.example\" { type primary; file \"out.db\"; };\n};\n";
  // With internal chosen, in.example is the only zone to upload, which is why the wait below
  // expects one and not two.
  DaemonHarness h(views, {.extraConfig = "active_view=internal\n"});
  h.start();
  ASSERT_TRUE(h.waitFor([&] { return h.controller()->zones().size() == 1; })) << h.output();

  // The configured view is missing from this read. If the daemon settled on another choice now, it
  // would go on to list the wrong view once the file is back.
  replaceFile(h.dir().file("named/named.conf"), "");
  ASSERT_TRUE(h.waitTicks(2));
  EXPECT_EQ(h.status()["listing_complete"], false);
  replaceFile(h.dir().file("named/named.conf"), views);
  ASSERT_TRUE(h.waitTicks(3));
  EXPECT_EQ(h.status()["listing_complete"], true);
  // The whole map is compared: out.example in it would mean that the listing had moved to the
  // external view.
  EXPECT_EQ(h.controller()->zones(), (std::map<std::string, std::string>{{"in.example", "N/A"}})) << h.output();
  EXPECT_EQ(h.requestsTo("/api/zones/delete"), 0u);
}

TEST_F(Daemon, AMassDisappearanceIsHonouredOnlyOnTheThirdTick) {
  DaemonHarness h(zonesConf(numberedZones("z", 20)));
  h.start();
  ASSERT_TRUE(h.waitFor([&] { return h.controller()->zones().size() == 20; })) << h.output();
  auto kept = numberedZones("z", 20);
  // Zones z beyond the first eight go, enough at once for the daemon to suspect a bad read and
  // hold the removals.
  kept.resize(8);  // 12 of 20 vanish
  replaceFile(h.dir().file("named/named.conf"), zonesConf(kept));
  // The removals arrive on the third tick. The log is read right after, so the line announcing
  // them must be written before or with the request and not some time later.
  ASSERT_TRUE(h.waitFor([&] { return h.controller()->zones().size() == 8; })) << h.output();
  auto lines = h.logLines();
  // A line that is not in the log gives lines.size(). The chain of comparisons below therefore
  // proves presence as well as order: each index must be less than the next, and the last less
  // than the size.
  auto at = [&](const std::string& line) { return std::find(lines.begin(), lines.end(), line) - lines.begin(); };
  auto first = at("[zones][alert] 12 of 20 known zones vanished from local config (tick 1/3) — holding removals in "
                  "case this is a transient read failure");
  auto second = at("[zones][alert] 12 of 20 known zones vanished from local config (tick 2/3) — holding removals in "
                   "case this is a transient read failure");
  auto honoured = at("[zones][alert] mass zone disappearance persisted for 3 ticks — honoring removal of 12 zones");
  EXPECT_LT(first, second);
  EXPECT_LT(second, honoured);
  EXPECT_LT(honoured, std::ptrdiff_t(lines.size()));
}

TEST_F(Daemon, FullReUploadOnRecheckAndAfterAFailedHeartbeat) {
  DaemonHarness h(zonesConf({"a.example", "b.example"}));
  h.start();
  ASSERT_TRUE(h.waitFor([&] { return h.requestsTo("/api/zones/bulk_insert") == 1; })) << h.output();

  h.controller()->setHeartbeat("ReCheck");
  // The answer stays ReCheck until it is set back, so several ticks may see it; hence at least two
  // uploads and not exactly two.
  ASSERT_TRUE(h.waitFor([&] { return h.requestsTo("/api/zones/bulk_insert") >= 2; })) << h.output();
  h.controller()->setHeartbeat("ok");
  EXPECT_TRUE(h.logged("[heartbeat] controller requested RECHECK — forcing full sync"));

  // Lets any upload still owed to ReCheck finish, so that the count taken next is a steady base.
  ASSERT_TRUE(h.waitTicks(2));
  const std::size_t before = h.requestsTo("/api/zones/bulk_insert");
  h.controller()->script("/api/last_seen", mock::statusReply(500));
  // Room for the failed heartbeat, for the recovery with its one full upload, and for a later tick
  // that must not upload again.
  ASSERT_TRUE(h.waitTicks(3));
  EXPECT_EQ(h.requestsTo("/api/zones/bulk_insert"), before + 1) << h.output();
  EXPECT_TRUE(h.logged("[heartbeat] previous heartbeat failed — forcing full sync on recovery"));
}

TEST_F(Daemon, StaleControllerZonesAreRemovedOnlyWhenThisProcessUploadedThem) {
  DaemonHarness h(zonesConf({"mine.example", "gone.example"}));
  // A zone the controller holds from elsewhere.
  {
    // The zone is put there through the client directly and before the daemon starts, so the
    // daemon finds it in the controller's list without ever having uploaded it.
    auto client = controller::Client{};
    client.ControllerHost = h.controller().address();
    client.Token = MockServer::kToken;
    client.httpc = h.controller().client();
    ASSERT_FALSE(client.bulkInsert({"foreign.example"}).error);
  }
  h.start();
  // The foreign zone and the daemon's own two.
  ASSERT_TRUE(h.waitFor([&] { return h.controller()->zones().size() == 3; })) << h.output();

  // The ordinary removal of gone.example is made to fail, so the zone stays at the controller
  // after it has left the local configuration. Only the stale clean-up, which compares the
  // controller's list with the local one, can then remove it.
  h.controller()->script("/api/zones/delete", mock::statusReply(500));
  replaceFile(h.dir().file("named/named.conf"), zonesConf({"mine.example"}));
  ASSERT_TRUE(h.waitFor([&] { return h.logged("[zones] Stale controller zones removed: [gone.example]"); }))
      << h.output();
  ASSERT_TRUE(h.waitTicks(2));
  // foreign.example is missing locally just as gone.example was, yet it must stay, because this
  // process did not upload it.
  EXPECT_EQ(h.controller()->zones(), (std::map<std::string, std::string>{{"foreign.example", "N/A"},
                                                                        {"mine.example", "N/A"}}));
}

// Past about 55k zones the controller's list outgrew a fixed bound on its
// reply, and the stale clean-up never ran again.
TEST_F(Daemon, AHundredThousandZonesStillListAtTheControllerAndAStaleOneGoes) {
  std::vector<std::string> zones = numberedZones("z", 100000);
  zones.push_back("gone.example");
  DaemonHarness h(zonesConf(zones), {.interval = 2});
  h.start();
  ASSERT_TRUE(h.waitFor([&] { return h.controller()->zones().size() == zones.size(); }, 60s)) << h.output();

  h.controller()->script("/api/zones/delete", mock::statusReply(500));
  zones.pop_back();
  replaceFile(h.dir().file("named/named.conf"), zonesConf(zones));
  // The line comes before the removal is sent (and the first one is
  // refused): what counts is the controller's list without the zone.
  ASSERT_TRUE(h.waitFor(
      [&] {
        const auto held = h.controller()->zones();
        return held.size() == zones.size() && !held.contains("gone.example");
      },
      60s))
      << h.output().substr(0, 4000);
  EXPECT_TRUE(h.logged("[zones] Stale controller zones removed: [gone.example]")) << h.output().substr(0, 4000);
  EXPECT_EQ(h.output().find("FetchControllerZones error"), std::string::npos);
}

// A controller that versions its zone list answers an unchanged one with a
// bodiless 304; a change, here a zone this daemon uploads, is sent in full.
TEST_F(Daemon, AnUnchangedZoneListIsAnsweredWithoutABody) {
  DaemonHarness h(zonesConf({"a.example"}));
  // The fake controller now marks its zone list with an ETag, by which a client can ask whether
  // the list has changed.
  h.controller()->setZoneListValidator("etag");
  h.start();
  ASSERT_TRUE(h.waitFor([&] { return h.controller()->zones().size() == 1; })) << h.output();
  ASSERT_TRUE(h.waitTicks(3)) << h.output();
  replaceFile(h.dir().file("named/named.conf"), zonesConf({"a.example", "b.example"}));
  ASSERT_TRUE(h.waitFor([&] { return h.controller()->zones().size() == 2; })) << h.output();
  ASSERT_TRUE(h.waitTicks(2)) << h.output();

  std::string statuses;
  // The statuses are joined in the order of the requests, each followed by a blank, for instance
  // "200 200 304 304 200 304 ". The expression has to match the whole text, so a single extra 200
  // or an error fails it.
  for (const auto& r : h.controller()->requests()) {
    if (r["path"] == "/api/zones/agent") statuses += std::to_string(r["status"].get<int>()) + " ";
  }
  // A tick asks before it uploads: the empty list, the list with a.example,
  // a 304 for each tick until b.example changed it, that list once, and
  // 304s again.
  EXPECT_TRUE(std::regex_match(statuses, std::regex("200 200 (304 )+200 (304 )+"))) << statuses;
  EXPECT_EQ(h.output().find("FetchControllerZones error"), std::string::npos);
}

TEST_F(Daemon, OneInstanceAtATimeAndSigtermReleasesTheLock) {
  DaemonHarness h(zonesConf({"a.example"}));
  auto& first = h.start();
  // The first daemon has to hold the lock before the second starts, or either of them could win
  // it.
  ASSERT_TRUE(h.waitTicks(1)) << h.output();
  auto& second = h.start();
  EXPECT_EQ(second.wait(20s), 1);
  EXPECT_TRUE(h.logged("startup: another instance is already running (lock held on /run/vodarurer.lock)", 1))
      << h.output(1);
  ASSERT_FALSE(first.wait(0ms).has_value()) << "the first daemon goes on";

  // The daemon's /run is a folder of the harness, so the test reads the lock file there under its
  // outside path.
  const std::string pid = readAll(h.runDir() + "/vodarurer.lock");
  EXPECT_FALSE(pid.empty());
  first.signal(SIGTERM);
  EXPECT_EQ(first.wait(20s), 0) << h.output();
  // Taking the same lock from the test process succeeds only if nobody holds it any more.
  EXPECT_TRUE(proclock::acquireIn("vodarurer", {h.runDir()}).has_value()) << "the lock was released";
}

TEST_F(Daemon, KeepsTheRealBindsTransfersCoveringTheControllersSlaves) {
  NamedSandbox named({.options = "allow-transfer { 127.0.0.1; };\n", .zones = {{.name = "example.com"}}});
  ASSERT_TRUE(named.start()) << named.log();
  // dig names a refused transfer in its output, so the exit status alone is not relied on. The
  // name is looked for with its final dot, as records print it; the command line that dig echoes
  // has it without the dot.
  auto axfrFrom = [&](const std::string& source) {
    auto r = named.dig({"-b", source, "example.com", "AXFR", "+nostats"});
    return r.ok() && r.output.find("Transfer failed") == std::string::npos &&
           r.output.find("example.com.") != std::string::npos;
  };
  // The transfer is refused before the daemon runs, so its success later is the effect of the
  // daemon's edit.
  ASSERT_FALSE(axfrFrom("127.0.0.2"));

  DaemonHarness h("", {.pathPrefix = named.wrapperDir(), .namedConfPath = named.confPath()});
  // Set before the start, so the first check already finds a slave that the configuration does not
  // cover.
  h.controller()->setSlaveIPs({"127.0.0.2"});
  h.start();
  ASSERT_TRUE(h.waitFor([&] { return h.logged("[bind][check] named.conf OK (all slaves present)"); })) << h.output();
  EXPECT_TRUE(h.logged("[bind][ensure] updated " + named.confPath() +
                       ": notify/allow-transfer/also-notify now cover slaves [127.0.0.2] (backup created)"));
  EXPECT_TRUE(h.logged("[bind][reload] [rndc reconfig] succeeded")) << h.output();
  const std::string conf = readAll(named.confPath());
  // The new address is added behind the one that was there; the administrator's own entry must
  // survive.
  EXPECT_NE(conf.find("    allow-transfer { 127.0.0.1; 127.0.0.2; };\n"), std::string::npos) << conf;
  EXPECT_TRUE(support::runCommand("named-checkconf", {named.confPath()}).ok());
  // The file alone proves little: this shows that the running named has loaded the change.
  EXPECT_TRUE(axfrFrom("127.0.0.2")) << named.log();

  // Covered from now on: no further edit, the OK line is not repeated.
  ASSERT_TRUE(h.waitTicks(3));
  int edits = 0, oks = 0;
  for (const auto& line : h.logLines()) {
    // Each comparison adds 0 or 1. An edit that did not satisfy the daemon's own next check would
    // be made again every tick and show up as a count above one.
    edits += line.starts_with("[bind][ensure] updated ");
    oks += line == "[bind][check] named.conf OK (all slaves present)";
  }
  EXPECT_EQ(edits, 1);
  EXPECT_EQ(oks, 1);

  // A dropped slave is taken out again.
  h.controller()->setSlaveIPs({});
  ASSERT_TRUE(h.waitTicks(2));
  EXPECT_EQ(readAll(named.confPath()).find("127.0.0.2"), std::string::npos);
  // Polled, because named may take up the changed file a moment after it was written.
  EXPECT_TRUE(h.waitFor([&] { return !axfrFrom("127.0.0.2"); }, 10s)) << named.log();
}

// A named in a root of its own (named -t <root> -c /named.conf), and
// named_conf_path written as its command line has it, naming no file of
// this machine: the engine check finds the server and reads inside its
// root, and the daemon syncs its zones. The server runs in the daemon's own
// process namespace, so that no other test's named can pass for it.
TEST_F(Daemon, AChrootedNamedNamedAsItsCommandLineHasItIsTheEngine) {
  NamedSandbox named({.inItsOwnRoot = true, .zones = {{.name = "jailed.test"}}});
  const std::string root = named.dir();
  DaemonHarness h("", {.interval = 1,
                       .namedConfPath = "/named.conf",
                       .ownProcesses = true,
                       .beforeDaemon = "cd " + shellQuote(root) + " && named -c /named.conf -u root -g -n 1 -t " +
                                       shellQuote(root) + " > named.log 2>&1 &\nsleep 1"});
  h.start();
  ASSERT_TRUE(h.waitFor([&] { return h.controller()->zones().count("jailed.test") == 1; })) << h.output();
  EXPECT_TRUE(h.logged("[config] DNS server mode: BIND (sending=bind)")) << h.output();
  EXPECT_TRUE(h.logged("[bind] reading the configuration as named does: relative paths from /, root " + root))
      << h.output();
}
