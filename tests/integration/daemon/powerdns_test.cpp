// The daemon beside a real PowerDNS: zones listed through pdnsutil, the
// block written into the server's pdns.conf, the server restarted, and the
// controller's slave able to transfer.
#include <gtest/gtest.h>

#include <filesystem>

#include "testutil/daemon_harness.h"
#include "testutil/pdns_sandbox.h"

using namespace std::chrono_literals;
using namespace vodarurer::testutil;

namespace {

using Zones = std::map<std::string, std::string>;

// Each test builds its own server and daemon; the fixture only skips them when not run as root.
class DaemonWithPowerDNS : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!runningAsRoot()) GTEST_SKIP() << "the daemon runs as root in a private mount namespace";
  }
};

}  // namespace

// Follows one daemon through a whole life beside the server: it edits pdns.conf for the slave,
// restarts the server, uploads both zones, then tracks one zone added and one deleted. The last
// step shows that the edit is not repeated.
TEST_F(DaemonWithPowerDNS, KeepsTheServerInSyncAndServingTheSlave) {
  PdnsSandbox server("allow-axfr-ips=127.0.0.1\n");  // ::1 may not transfer yet
  ASSERT_TRUE(server.start()) << server.log();
  ASSERT_TRUE(server.createZone("example.test", "primary"));
  ASSERT_TRUE(server.createZone("shop.test", "primary"));
  // The refusal beforehand is what gives the later transfer its meaning: it can then only succeed
  // through the daemon's edit and restart.
  ASSERT_FALSE(server.axfr("example.test", "::1"));

  // The wrapper directory holds the sandbox's own systemctl, so the restart the daemon asks for
  // reaches this server and not one of the host.
  DaemonHarness h("", {.pathPrefix = server.wrapperDir(),
                       .dnsServer = "powerdns",
                       .pdnsutilPath = server.pdnsutilWrapper(),
                       .powerdnsDir = server.dir()});
  h.controller()->setSlaveIPs({"::1"});
  h.start();
  const std::string conf = "/etc/powerdns/pdns.conf";
  ASSERT_TRUE(h.waitFor([&] { return h.logged("[pdns][check] pdns.conf OK (all slaves present) at " + conf); }))
      << h.output();
  EXPECT_TRUE(h.logged("[pdns][ensure] updated " + conf + ": axfr/notify lists now cover slaves [::1] (backup created)"));
  EXPECT_TRUE(h.logged("[pdns][reload] [systemctl restart pdns] succeeded")) << h.output();
  EXPECT_TRUE(h.logged("[pdns][reload] reloaded successfully"));
  // Tried only after the reload has been logged, because the server reads the extended lists when
  // it restarts.
  auto transfer = server.axfr("example.test", "::1");
  EXPECT_TRUE(transfer) << transfer.error().message() << server.log();
  ASSERT_TRUE(h.waitFor([&] { return h.controller()->zones().size() == 2; })) << h.output();
  EXPECT_EQ(h.controller()->zones(), (Zones{{"example.test", "N/A"}, {"shop.test", "N/A"}}));
  // The tick's status comes after the controller's answer to its upload.
  EXPECT_TRUE(h.waitFor([&] { return h.status().is_object() && h.status().value("backend", "") == "PowerDNS"; }))
      << h.status();
  EXPECT_TRUE(h.logged("[watch] PowerDNS keeps its zones in a database (launch=gsqlite3): nothing to watch, new zones "
                       "wait for the next tick"))
      << h.output();

  ASSERT_TRUE(server.createZone("new.test", "primary"));
  ASSERT_TRUE(server.deleteZone("shop.test"));
  // Compares the whole map, as the number of zones is 2 both before and after the change. It holds
  // only once the upload of new.test and the removal of shop.test have both gone through.
  ASSERT_TRUE(h.waitFor([&] { return h.controller()->zones() == Zones{{"example.test", "N/A"}, {"new.test", "N/A"}}; }))
      << h.output();
  EXPECT_TRUE(h.logged("[zones] Zones removed: [shop.test]"));

  // Served from now on: no second edit, no second restart.
  ASSERT_TRUE(h.waitTicks(2));
  // Counts over the log of the whole run, so the first edit is included and 1 means that none
  // followed in the two extra ticks.
  int edits = 0;
  for (const auto& line : h.logLines()) edits += line.starts_with("[pdns][ensure] updated ");
  EXPECT_EQ(edits, 1);
}

// A listing that fails must not be taken for an empty one: the controller keeps its zones while
// pdnsutil fails, and the removal that is really due goes through once it works again.
TEST_F(DaemonWithPowerDNS, AFailingPdnsutilHoldsRemovals) {
  PdnsSandbox server;  // its database only; pdnsutil needs no running server
  ASSERT_TRUE(server.createZone("a.test"));
  ASSERT_TRUE(server.createZone("b.test"));
  TempDir bin;
  const std::string broken = bin.file("broken");
  // A switch in front of the real wrapper: while the file "broken" exists, every call exits with
  // 1; without it, the call is handed on with its arguments unchanged. The test can thus break and
  // mend pdnsutil while the daemon runs.
  const std::string pdnsutil = bin.write(
      "pdnsutil", "#!/bin/sh\n[ -e " + broken + " ] && exit 1\nexec " + server.pdnsutilWrapper() + " \"$@\"\n", 0755);

  DaemonHarness h("", {.dnsServer = "powerdns", .pdnsutilPath = pdnsutil});
  h.start();
  ASSERT_TRUE(h.waitFor([&] { return h.controller()->zones().size() == 2; })) << h.output();

  ASSERT_TRUE(server.deleteZone("b.test"));
  bin.write("broken", "");
  ASSERT_TRUE(h.waitTicks(2));
  EXPECT_EQ(h.controller()->zones().size(), 2u);
  // The count is 2 although one zone was deleted: the failed listing names no zone, so a.test and
  // b.test both look gone. Acting on it would have removed a.test, which still exists.
  EXPECT_TRUE(h.logged("[zones][alert] zone listing incomplete — holding 2 removal(s) until the listing recovers"))
      << h.output();
  EXPECT_EQ(h.status()["listing_complete"], false);

  // With listings working again, b.test alone is missing and has to be the only zone removed.
  std::filesystem::remove(broken);
  ASSERT_TRUE(h.waitFor([&] { return h.controller()->zones() == Zones{{"a.test", "N/A"}}; })) << h.output();
}

// Only pdns_server runs where the daemon looks (its own PID namespace):
// detection picks PowerDNS.
TEST_F(DaemonWithPowerDNS, DetectionPicksPowerDNSWhenOnlyItRuns) {
  PdnsSandbox server;
  ASSERT_TRUE(server.createZone("example.test"));
  // The empty dnsServer leaves the choice to detection. The server has to be up before the daemon
  // looks for it, so a failed start ends the shell with 97 instead of going on.
  DaemonHarness h("", {.pathPrefix = server.wrapperDir(),
                       .dnsServer = "",
                       .pdnsutilPath = server.pdnsutilWrapper(),
                       .powerdnsDir = server.dir(),
                       .ownProcesses = true,
                       // The sandbox's systemctl starts the server and returns once it answers.
                       .beforeDaemon = shellQuote(server.wrapperDir() + "/systemctl") + " restart pdns || exit 97"});
  h.start();
  ASSERT_TRUE(h.waitFor([&] { return h.controller()->zones().size() == 1; })) << h.output();
  EXPECT_TRUE(h.logged("[autodetect] PowerDNS server detected running.")) << h.output();
  EXPECT_TRUE(h.logged("[dns-manager] backend active=\"powerdns\" via autodetect"));
  EXPECT_FALSE(h.logged("[autodetect] BIND/named server detected running."));
}
