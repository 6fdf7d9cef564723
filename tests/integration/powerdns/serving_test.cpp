// What a live pdns_server does for the slaves, and for every other host,
// once the program has edited pdns.conf and restarted it: who may transfer
// (dig -b from loopback addresses) and who is notified (listeners on port 53
// in a network of the test's own), beside what the verdict says.
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "dns/powerdns/backend.h"
#include "logging/logging.h"
#include "testutil/notify_listener.h"
#include "testutil/pdns_sandbox.h"
#include "testutil/private_network.h"
#include "testutil/scoped_env.h"

namespace dns = vodarurer::dns;
namespace pdns = vodarurer::dns::powerdns;
using namespace std::chrono_literals;
using vodarurer::testutil::NotifyListener;
using vodarurer::testutil::pathWithFirst;
using vodarurer::testutil::PdnsSandbox;
using vodarurer::testutil::PrivateNetwork;
using vodarurer::testutil::ScopedEnv;
using Lines = std::vector<std::string>;

namespace {

// The server checks for changed primary zones every second
// (xfr-cycle-interval): after that long a NOTIFY not seen is not sent.
constexpr auto kNoNotify = 2500ms;

std::unique_ptr<pdns::Backend> engineFor(const PdnsSandbox& server) {
  return std::make_unique<pdns::Backend>(Lines{}, server.pdnsutilWrapper(), vodarurer::support::System{},
                                         pdns::Places{.pdnsutilCandidates = {},
                                                      .confCandidates = {server.confPath()},
                                                      .defaultConfPath = server.confPath()});
}

// The program's own tick: the edit, the restart, the verdict; the log.
Lines editRestartAndCheck(const PdnsSandbox& server, const Lines& slaves, bool* covered = nullptr) {
  ScopedEnv path("PATH", pathWithFirst(server.wrapperDir()));
  auto engine = engineFor(server);
  vodarurer::logging::Capture log;
  if (engine->EnsureSlaves(dns::SlaveList(slaves))) engine->ReloadAfterEdit();
  dns::CoverageLog memory;
  const bool served = engine->CheckCoverage(dns::SlaveList(slaves), memory).covered();
  if (covered) *covered = served;
  return log.lines();
}

void bumpSerials(const PdnsSandbox& server, const Lines& zones) {
  for (const auto& zone : zones) ASSERT_TRUE(server.pdnsutil({"increase-serial", zone}).ok()) << zone;
}

bool transfers(const PdnsSandbox& server, const std::string& zone, const std::string& source) {
  return bool(server.axfr(zone, source, source.find(':') == std::string::npos ? "127.0.0.1" : "::1"));
}

bool has(const Lines& lines, const std::string& text) {
  return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(text) != std::string::npos; });
}

}  // namespace

// An include-dir file is read after pdns.conf (`pdns_server
// --config=current` shows its value winning over the block's): the block
// cannot switch back on what it switches off, and the verdict names it.
TEST(PowerDNSServing, AnIncludeDirFileThatSwitchesServingOffIsNamed) {
  PrivateNetwork net;
  if (!net.entered()) GTEST_SKIP() << net.why();
  struct Case {
    std::string included;
    bool transfer, notify;
    std::string reason;
  } cases[] = {
      {"disable-axfr=yes\n", false, true, "file overrides (transfer) — include-dir file {} sets disable-axfr=yes"},
      {"primary=no\n", true, false, "file overrides (notify) — include-dir file {} sets primary=no"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.included);
    PdnsSandbox server;
    const std::string file = server.dir() + "/pdns.d/z.conf";
    std::filesystem::create_directories(server.dir() + "/pdns.d");
    std::ofstream(file) << c.included;
    std::ofstream(server.confPath(), std::ios::app) << "include-dir=" << server.dir() << "/pdns.d\nprimary=yes\n";
    ASSERT_TRUE(server.start()) << server.log();
    ASSERT_TRUE(server.createZone("a.test", "primary"));
    NotifyListener notified({"127.0.0.2"});
    ASSERT_TRUE(notified.listening()) << notified.why();

    bool covered = true;
    const Lines log = editRestartAndCheck(server, {"127.0.0.2"}, &covered);
    EXPECT_FALSE(covered);
    std::string reason = c.reason;
    reason.replace(reason.find("{}"), 2, file);
    EXPECT_TRUE(has(log, "[pdns][check] not covered: 127.0.0.2: " + reason)) << ::testing::PrintToString(log);
    EXPECT_FALSE(has(log, "pdns.conf OK")) << ::testing::PrintToString(log);

    EXPECT_EQ(transfers(server, "a.test", "127.0.0.2"), c.transfer);
    bumpSerials(server, {"a.test"});
    EXPECT_EQ(notified.waitFor("127.0.0.2", "a.test", c.notify ? 10s : kNoNotify), c.notify) << server.log();
  }
}

// PowerDNS notifies only primary zones; pdnsutil create-zone makes native
// ones. The program does not change an administrator's zone kinds: the
// zones that never notify are named, with their kind.
TEST(PowerDNSServing, ZonesThatNeverNotifyAreNamedWithTheirKind) {
  PrivateNetwork net;
  if (!net.entered()) GTEST_SKIP() << net.why();
  PdnsSandbox server("primary=yes\n");
  ASSERT_TRUE(server.start()) << server.log();
  ASSERT_TRUE(server.createZone("p.test", "primary"));
  ASSERT_TRUE(server.createZone("n.test"));
  ASSERT_TRUE(server.createZone("s.test", "secondary"));
  NotifyListener notified({"::1"});
  ASSERT_TRUE(notified.listening()) << notified.why();

  bool covered = true;
  const Lines log = editRestartAndCheck(server, {"::1"}, &covered);
  EXPECT_FALSE(covered);
  for (const char* line : {"[pdns][check] not covered: ::1: zone kind (notify) in n.test — NATIVE",
                           "[pdns][check] not covered: ::1: zone kind (notify) in s.test — SECONDARY"}) {
    EXPECT_TRUE(has(log, line)) << line << "\n" << ::testing::PrintToString(log);
  }

  bumpSerials(server, {"n.test", "s.test", "p.test"});
  EXPECT_TRUE(notified.waitFor("::1", "p.test", 10s));
  std::this_thread::sleep_for(kNoNotify);
  EXPECT_EQ(notified.received(), (NotifyListener::Received{{"::1", "p.test"}}));
  for (const char* zone : {"p.test", "n.test", "s.test"}) EXPECT_TRUE(transfers(server, zone, "::1")) << zone;
}

// Switched off, nothing reached anyone; the edit switches transfers and
// the primary role on for the slaves alone. The default allow-axfr-ips
// would let every 127.x address in, and the administrator's also-notify
// would start getting NOTIFY: neither does. A zone's own ALSO-NOTIFY, which
// the edit cannot keep out, is said.
TEST(PowerDNSServing, SwitchingOnLetsTheSlavesAloneIn) {
  PrivateNetwork net;
  if (!net.entered()) GTEST_SKIP() << net.why();
  PdnsSandbox server("disable-axfr=yes\nalso-notify=127.0.0.5\n");
  ASSERT_TRUE(server.start()) << server.log();
  ASSERT_TRUE(server.createZone("a.test", "primary"));
  ASSERT_TRUE(server.pdnsutil({"set-meta", "a.test", "ALSO-NOTIFY", "127.0.0.6"}).ok());
  NotifyListener notified({"127.0.0.2", "127.0.0.5", "127.0.0.6"});
  ASSERT_TRUE(notified.listening()) << notified.why();
  EXPECT_FALSE(transfers(server, "a.test", "127.0.0.3")) << "nothing before";

  bool covered = false;
  const Lines log = editRestartAndCheck(server, {"127.0.0.2"}, &covered);
  EXPECT_TRUE(covered) << ::testing::PrintToString(log);
  EXPECT_TRUE(has(log, "[pdns][ensure] transfers were switched off (disable-axfr): they are switched on for the "
                       "slaves alone"));
  EXPECT_TRUE(has(log, "[pdns][ensure] zone a.test now sends NOTIFY to its ALSO-NOTIFY metadata's targets: "
                       "127.0.0.6"))
      << ::testing::PrintToString(log);

  EXPECT_TRUE(transfers(server, "a.test", "127.0.0.2"));
  for (const char* bystander : {"127.0.0.3", "127.0.0.5", "127.0.0.1", "::1"}) {
    EXPECT_FALSE(transfers(server, "a.test", bystander)) << bystander;
  }
  bumpSerials(server, {"a.test"});
  EXPECT_TRUE(notified.waitFor("127.0.0.2", "a.test", 10s));
  EXPECT_TRUE(notified.waitFor("127.0.0.6", "a.test", 10s));
  std::this_thread::sleep_for(kNoNotify);
  EXPECT_FALSE(notified.received().contains({"127.0.0.5", "a.test"}));
}

// The forms of also-notify PowerDNS takes stay as written, and the server
// goes on notifying every one of them: 127.0.19976:5300 is
// 127.0.78.8:5300, 0177.0.0.5 is 127.0.0.5, port 0 is 53.
TEST(PowerDNSServing, NotifyTargetsInEveryFormTheServerTakesStayNotified) {
  PrivateNetwork net;
  if (!net.entered()) GTEST_SKIP() << net.why();
  PdnsSandbox server("primary=yes\nalso-notify=127.0.19976:5300, 0177.0.0.5, 127.0.0.6:0\n");
  ASSERT_TRUE(server.start()) << server.log();
  ASSERT_TRUE(server.createZone("a.test", "primary"));
  NotifyListener notified({"127.0.0.2", "127.0.0.5", "127.0.0.6"});
  NotifyListener onItsPort({"127.0.78.8"}, 5300);
  ASSERT_TRUE(notified.listening() && onItsPort.listening()) << notified.why() << onItsPort.why();

  bool covered = false;
  const Lines log = editRestartAndCheck(server, {"127.0.0.2", "127.0.0.6"}, &covered);
  EXPECT_TRUE(covered) << ::testing::PrintToString(log);
  EXPECT_NE(server.control({"current-config"}).output.find(
                "\nalso-notify=127.0.19976:5300, 0177.0.0.5, 127.0.0.6:0, 127.0.0.2\n"),
            std::string::npos);
  bumpSerials(server, {"a.test"});
  for (const char* target : {"127.0.0.2", "127.0.0.5", "127.0.0.6"}) {
    EXPECT_TRUE(notified.waitFor(target, "a.test", 10s)) << target;
  }
  EXPECT_TRUE(onItsPort.waitFor("127.0.78.8", "a.test", 10s));
}
