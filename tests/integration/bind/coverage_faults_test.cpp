// The shapes that kept the slaves unserved, or told of them wrongly, each
// judged against the live named as the generated configurations are
// (coverage_differential.h): what named does for the slaves and for every
// other host, before and after one tick of the program.
#include <gtest/gtest.h>

#include <unistd.h>

#include <sys/stat.h>

#include <fstream>

#include "coverage_differential.h"
#include "dns/bind/backend.h"
#include "logging/logging.h"
#include "support/exec.h"
#include "support/textfmt.h"
#include "testutil/tempdir.h"

using namespace vodarurer;
using namespace vodarurer::testutil;
using dns::CoverageReason;
using dns::SlaveVerdict;

namespace {

std::vector<NamedZone> zones(int n, const std::string& statements = "") {
  std::vector<NamedZone> out;
  for (int i = 1; i <= n; i++) {
    out.push_back({.name = "z" + std::to_string(i) + ".test", .statements = statements,
                   .records = "@ IN TXT \"view-global\"\n"});
  }
  return out;
}

std::vector<NamedZone> viewZones(const std::string& view, int n, const std::string& statements = "") {
  auto out = zones(n, statements);
  for (auto& z : out) z.records = "@ IN TXT \"view-" + view + "\"\n";
  return out;
}

// Judged with no finding: nothing said that named does not do, no other
// host's transfers changed, the edit accepted.
DifferentialFigures judged(const std::function<FixedCase(const NamedSandbox&)>& make, dns::CoverageVerdict& verdict) {
  const DifferentialFigures f = judgeFixedCase(make, &verdict);
  for (const auto& finding : f.findings) ADD_FAILURE() << finding;
  EXPECT_EQ(f.cases, 1);
  return f;
}

const dns::CoverageGap* gapOf(const dns::CoverageVerdict& v, const std::string& slave, CoverageReason reason) {
  const SlaveVerdict* s = v.find(slave);
  if (!s) return nullptr;
  for (const auto& g : s->gaps) {
    if (g.reason == reason) return &g;
  }
  return nullptr;
}

// Plesk's transfer restrictions as its command writes them into named.conf:
// the one line of the ACL from the hosts it keeps, then a reload.
std::string pleskStandIn(const NamedSandbox& named) {
  const std::string d = named.dir();
  const std::string script = d + "/plesk";
  std::ofstream(d + "/plesk.acl") << "127.0.0.4\n";
  std::ofstream(script) << "#!/bin/bash\n"
                           "echo \"$*\" >> " + d + "/plesk.calls\n"
                           "[ \"$1 $2 $3\" = \"bin server_dns -u\" ] || exit 1\n"
                           "case \"$4\" in\n"
                           "  -add-acl) tr ',' '\\n' <<< \"$5\" >> " + d + "/plesk.acl ;;\n"
                           "  -remove-acl) tr ',' '\\n' <<< \"$5\" > " + d + "/plesk.gone\n"
                           "    grep -vxF -f " + d + "/plesk.gone " + d + "/plesk.acl > " + d + "/plesk.keep\n"
                           "    mv " + d + "/plesk.keep " + d + "/plesk.acl ;;\n"
                           "  *) exit 1 ;;\n"
                           "esac\n"
                           "hosts=$(sort -u " + d + "/plesk.acl | sed 's/$/;/' | tr '\\n' ' ')\n"
                           "sed -i \"s|^acl common-allow-transfer .*|acl common-allow-transfer { $hosts};|\" " +
                               named.confPath() + "\n"
                           "" + named.wrapperDir() + "/rndc reload >/dev/null 2>&1 || true\n";
  ::chmod(script.c_str(), 0755);
  return script;
}

const NamedConfig pleskLayout = {
    .topLevel = "acl common-allow-transfer { 127.0.0.4; };\n",
    .zones = zones(3, "allow-transfer { common-allow-transfer; };"),
};

}  // namespace

class LiveCoverage : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root for a network of its own";
  }
  dns::CoverageVerdict verdict;
};

// Plesk names its ACL in every zone: the slaves go into it through Plesk's
// own command, once, and the zones' statements stay Plesk's.
TEST_F(LiveCoverage, PleskZonesAreServedThroughPlesksOwnAclInOneTick) {
  std::string calls, conf;
  judged(
      [&](const NamedSandbox& named) {
        return FixedCase{.config = pleskLayout,
                         .plesk = pleskStandIn(named),
                         .afterwards =
                             [&](const NamedSandbox& n) {
                               calls = readAll(n.dir() + "/plesk.calls");
                               conf = readAll(n.confPath());
                             }};
      },
      verdict);
  EXPECT_TRUE(verdict.covered()) << support::join(dns::coverageGapLines(verdict), "\n");
  EXPECT_EQ(calls, "bin server_dns -u -add-acl 127.0.0.2,127.0.0.3\n");
  EXPECT_NE(conf.find("acl common-allow-transfer { 127.0.0.2; 127.0.0.3; 127.0.0.4; };"), std::string::npos) << conf;
  EXPECT_NE(conf.find("// moor:plesk-acl=127.0.0.2,127.0.0.3"), std::string::npos) << conf;
  EXPECT_EQ(conf.find("moor:slave"), std::string::npos) << "no zone of Plesk's is edited\n" << conf;
}

// A slave the controller drops leaves Plesk's ACL the same way, and a host
// the administrator keeps there stays.
TEST(PleskAcl, ADroppedSlaveIsTakenOutOfPlesksAcl) {
  NamedSandbox named;
  named.rewrite(pleskLayout);
  const std::string plesk = pleskStandIn(named);
  struct Runner final : support::ProcessRunner {
    std::string plesk;
    Result<std::string> lookPath(const std::string& name) const override {
      if (name == "plesk") return plesk;
      if (name == "rndc" || name == "systemctl") return fail("not here");
      return support::systemRunner().lookPath(name);
    }
    support::CommandResult run(const std::string& program, const std::vector<std::string>& args,
                               const support::CommandOptions& options) const override {
      return support::systemRunner().run(*lookPath(program), args, options);
    }
  } runner;
  runner.plesk = plesk;
  logging::Capture log;
  auto engine = dns::bind::New(named.confPath(), "", {}, {.runner = runner});
  ASSERT_TRUE(engine->EnsureSlaves({"127.0.0.2", "127.0.0.3"})) << log.text();
  ASSERT_TRUE(engine->EnsureSlaves({"127.0.0.2"})) << log.text();
  EXPECT_EQ(readAll(named.dir() + "/plesk.calls"),
            "bin server_dns -u -add-acl 127.0.0.2,127.0.0.3\nbin server_dns -u -remove-acl 127.0.0.3\n");
  const std::string conf = readAll(named.confPath());
  EXPECT_NE(conf.find("acl common-allow-transfer { 127.0.0.2; 127.0.0.4; };"), std::string::npos) << conf;
  EXPECT_NE(conf.find("// moor:plesk-acl=127.0.0.2\n"), std::string::npos) << conf;
  EXPECT_TRUE(log.contains("[bind][ensure] slaves [127.0.0.3] taken out of Plesk's transfer restrictions")) << log.text();
  EXPECT_FALSE(engine->EnsureSlaves({"127.0.0.2"})) << "nothing left to do\n" << log.text();
}

// Virtualmin writes each zone's own lists: the slaves go into them, at
// their front, and every other host keeps what it had.
TEST_F(LiveCoverage, PerZoneListsAreServedInOneTick) {
  const DifferentialFigures f = judged(
      [](const NamedSandbox&) {
        return FixedCase{.config = {.zones = zones(3, "allow-transfer { 127.0.0.1; 127.0.0.4; };\n"
                                                      "also-notify { 127.0.0.4; };")}};
      },
      verdict);
  EXPECT_TRUE(verdict.covered()) << support::join(dns::coverageGapLines(verdict), "\n");
  EXPECT_EQ(f.bystandersChanged, 0);
}

// Where nothing restricts transfers, named lets every host transfer: the
// slaves are served by that, and nothing is written that would shut the
// others out.
TEST_F(LiveCoverage, TheDefaultOfAnyIsNotNarrowed) {
  judged([](const NamedSandbox&) { return FixedCase{.config = {.zones = zones(2)}}; }, verdict);
  ASSERT_EQ(verdict.slaves.size(), 2u);
  EXPECT_EQ(verdict.slaves[0].state, SlaveVerdict::State::coveredByDefault);
}

// A view before the zones' view that takes a slave's requests keeps it from
// them, and the verdict says so; a view no slave reaches asks nothing.
TEST_F(LiveCoverage, ViewsDecideWhomTheSlavesReach) {
  judged(
      [](const NamedSandbox&) {
        return FixedCase{.config = {.views = {{.name = "v1", .matchClients = "127.0.0.2; 10.0.0.0/8;",
                                                .statements = "allow-transfer { none; };", .zones = viewZones("v1", 1)},
                                               {.name = "v2", .zones = viewZones("v2", 2)}}},
                         .activeView = "v2"};
      },
      verdict);
  const dns::CoverageGap* caught = gapOf(verdict, "127.0.0.2", CoverageReason::otherView);
  ASSERT_TRUE(caught) << support::join(dns::coverageGapLines(verdict), "\n");
  EXPECT_EQ(caught->detail, "view \"v1\" takes its requests first");
  EXPECT_TRUE(verdict.find("127.0.0.3")->served()) << "v1's own list is not asked of a slave v1 never takes";
}

// A zone's own "notify no;" is the administrator's: it stays, and the
// verdict names the zone.
TEST_F(LiveCoverage, AZonesOwnNotifyNoStaysAndIsTold) {
  judged(
      [](const NamedSandbox&) {
        auto z = zones(2);
        z[1].statements = "notify no;";
        return FixedCase{.config = {.zones = z}};
      },
      verdict);
  const dns::CoverageGap* off = gapOf(verdict, "127.0.0.2", CoverageReason::zoneNotifyOff);
  ASSERT_TRUE(off) << support::join(dns::coverageGapLines(verdict), "\n");
  EXPECT_EQ(off->zones, std::vector<std::string>{"z2.test"});
}

// A port on allow-transfer decides by the port a request comes on; one on
// also-notify by where NOTIFY goes; localnets by the machine's networks.
TEST_F(LiveCoverage, PortsAndLocalnetsAreJudgedAsNamedJudgesThem) {
  judged(
      [](const NamedSandbox& named) {
        return FixedCase{
            .config = {.options = "also-notify { 127.0.0.2 port 5300; 127.0.0.3; };\n",
                       .zones = {{.name = "z1.test",
                                  .statements = "allow-transfer port " + std::to_string(named.port()) +
                                                " { localnets; };",
                                  .records = "@ IN TXT \"view-global\"\n"},
                                 {.name = "z2.test",
                                  .statements = "allow-transfer port 5300 { 127.0.0.4; };",
                                  .records = "@ IN TXT \"view-global\"\n"}}}};
      },
      verdict);
  const dns::CoverageGap* port = gapOf(verdict, "127.0.0.2", CoverageReason::zoneLists);
  ASSERT_TRUE(port) << support::join(dns::coverageGapLines(verdict), "\n");
  EXPECT_EQ(port->zones, std::vector<std::string>{"z2.test"});
  EXPECT_EQ(port->detail, "port or transport of the list");
}

// Covered means named runs the edit: while rndc fails, the slaves the edit
// serves are not covered, and the reload is tried again on the next tick.
TEST_F(LiveCoverage, AFailedReloadIsNotCoveredUntilAReloadSucceeds) {
  const DifferentialFigures f = judged(
      [](const NamedSandbox&) {
        return FixedCase{.config = {.options = "allow-transfer { 127.0.0.4; };\n", .zones = zones(2)},
                         .rndcFailures = 2};
      },
      verdict);
  EXPECT_EQ(f.ticksReloadOwed, 1);
  EXPECT_TRUE(verdict.covered()) << support::join(dns::coverageGapLines(verdict), "\n");
}
