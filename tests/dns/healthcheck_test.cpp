// Which engine the health check audits, and what it adds to the audit.
#include "dns/healthcheck.h"

#include <gtest/gtest.h>

#include "dns/engine_kind.h"
#include "testutil/fake_runner.h"
#include "testutil/private_network.h"
#include "testutil/tempdir.h"

using namespace vodarurer;
using namespace vodarurer::dns;
using namespace vodarurer::testutil;

// An empty setting leads to detection, which finds nothing here; node and knot are settings
// without an engine to audit. All three end in the same single detect result, and ServerType
// repeats the setting in its canonical form: \" Node \" becomes node.
TEST(RunHealthCheck, WithoutAnEngineOnlyTheDetectResult) {
  struct Case {
    std::string configured, serverType;
  } cases[] = {{"", ""}, {" Node ", "node"}, {"knot", "knot"}};
  for (const auto& c : cases) {
    FakeRunner runner;
    runner.otherwise(exited(1));  // no server runs
    config::Config cfg;
    cfg.DNSServer = CanonicalType(c.configured);
    auto r = RunHealthCheck(SlaveList({"192.0.2.1"}), cfg, {runner});
    EXPECT_EQ(r.ServerType, c.serverType);
    EXPECT_EQ(r.ConfPath, "(unknown)");
    EXPECT_EQ(r.NodeIPs, std::vector<std::string>{"192.0.2.1"});
    ASSERT_EQ(r.Results.size(), 1u);
    EXPECT_EQ(r.Results[0].Check, "detect");
    EXPECT_EQ(r.Results[0].Message, "Could not determine DNS server type. Set DNS_SERVER_TYPE in config.");
    EXPECT_FALSE(r.Healthy);
    EXPECT_TRUE(r.NodeConns.empty()) << "nothing is probed";
    // Commands other than pgrep would mean that a configuration was checked or a node pinged.
    for (const auto& line : runner.commandLines()) EXPECT_TRUE(line.starts_with("pgrep ")) << line;
  }
}

TEST(RunHealthCheck, ARunningEngineIsFoundOnceAndAuditedThenTheNodesProbed) {
  // The probes use real TCP connections. In a network namespace of its own the test cannot reach a
  // name server that happens to listen on port 53 of the host.
  PrivateNetwork net;
  if (!net.entered()) GTEST_SKIP() << "needs a network namespace of its own: " << net.why();
  TempDir dir;
  // DNSServer stays empty, so the engine has to come from the pgrep answer below.
  config::Config cfg;
  cfg.NamedConfPath = dir.write("named.conf", "options { recursion no; };\n");
  FakeRunner runner;
  runner.answer("pgrep -x named", exited(0));
  // Only the first node's ping is prepared to fail. The second has no prepared answer, which
  // counts as success, so it shows a node that answers ping but has nothing on port 53.
  runner.answer("ping -c 1 -W 3 127.0.0.2", exited(1));

  auto r = RunHealthCheck(SlaveList({"127.0.0.2", "127.0.0.3"}), cfg, {runner});
  EXPECT_EQ(r.ServerType, "bind");
  EXPECT_EQ(r.ConfPath, cfg.NamedConfPath);
  ASSERT_EQ(r.NodeConns.size(), 2u);
  EXPECT_EQ(r.NodeConns[0].Summary,
            "  127.0.0.2          ✗ ping | ✗ tcp/53  — Ghost node — nothing responds. Check if it's alive!");
  EXPECT_TRUE(r.NodeConns[1].PingOK);
  EXPECT_FALSE(r.NodeConns[1].TCP53OK);
  EXPECT_EQ(runner.commandLines()[0], "pgrep -x named") << "one look, no waiting";
  EXPECT_EQ(runner.commandLines()[1], "pgrep -x named") << "where the running named reads from";
  EXPECT_EQ(runner.commandLines()[2], "named-checkconf " + cfg.NamedConfPath);

  // Without nodes there is nothing to probe.
  cfg.DNSServer = "bind";
  EXPECT_TRUE(RunHealthCheck(SlaveList(), cfg, {runner}).NodeConns.empty());
}

// A slave list the program refuses is said in the report; the
// configuration is still audited, for no slave, and nothing is probed.
TEST(RunHealthCheck, ARefusedSlaveListIsSaidAndNothingIsProbed) {
  TempDir dir;
  config::Config cfg;
  cfg.DNSServer = "bind";
  cfg.NamedConfPath = dir.write("named.conf", "options { recursion no; };\n");
  FakeRunner runner;
  // Parentheses make this 257 copies of one address, one more than kMaxSlaves. Repeats count as
  // entries: the list is refused although it names a single host.
  std::vector<std::string> many(kMaxSlaves + 1, "192.0.2.1");

  auto r = RunHealthCheck(SlaveList(many), cfg, {runner});
  EXPECT_EQ(r.ServerType, "bind");
  EXPECT_FALSE(r.Healthy);
  EXPECT_TRUE(r.NodeIPs.empty());
  EXPECT_TRUE(r.NodeConns.empty());
  // Must stop the test when it fails, because back() on an empty vector is undefined.
  ASSERT_FALSE(r.Results.empty());
  EXPECT_EQ(r.Results.back().Check, "slave-list");
  EXPECT_EQ(r.Results.back().Message, "slave list refused: 257 entries, more than the 256 the program takes");
  // The refused list must not be probed in part either: not one ping may go out.
  for (const auto& line : runner.commandLines()) EXPECT_FALSE(line.starts_with("ping")) << line;
}
