// The daemon's propagation check, the whole program against real named
// secondaries on slave addresses at port 53 that transfer from the primary
// the daemon serves: what each slave is found to serve, and that the status
// file, the metrics file, `vodarurer status` and its --check, the shipped
// alert rules (promtool on the daemon's own metrics) and `vodarurer dns
// zones propagation` say the same of it.
//
// A slave behind or missing a zone counts as a problem only after five
// minutes (the check's grace): within these tests it is told in every
// state count and not yet warned of. A slave ahead is a problem at once;
// the case of a serial gone backwards shows the warnings.
#include <gtest/gtest.h>

#include <regex>
#include <set>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "command_output.h"
#include "slave_network.h"
#include "testutil/alert_rules.h"
#include "testutil/daemon_harness.h"
#include "testutil/tempdir.h"

using namespace std::chrono_literals;
using namespace vodarurer;
using namespace vodarurer::testing;
using nlohmann::json;
using testutil::DaemonHarness;

namespace {

const std::vector<std::string> kZones = {"a.example", "b.example", "d.example", "e.example"};
const std::vector<std::string> kAlerts = {"VodarurerZonesNotPropagated", "VodarurerSlaveUnreachable"};

class PropagationDaemon : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!net.skip.empty()) GTEST_SKIP() << net.skip;
    ASSERT_EQ(net.failure, "");
    // The daemon edits the primary's transfer and notify options for the
    // slaves, but cannot make this primary take the edit up (its control
    // channel is the test's): the primary goes on refusing 127.0.0.4 and
    // sending no NOTIFY, as a server whose reload failed would; the slaves
    // count as not covered (reload pending) all along.
    harness = std::make_unique<DaemonHarness>(
        "", testutil::DaemonOptions{.namedConfPath = net.primary().confPath(),
                                    .extraConfig = "metrics_file=" + metricsFile + "\n",
                                    .checkPropagation = true});
  }

  // The daemon started with the controller listing these slaves, once every
  // zone has been asked at each of them.
  void start(const std::vector<std::string>& slaves) {
    harness->controller()->setSlaveIPs(slaves);
    harness->start();
    ASSERT_TRUE(until([&](const json& p) { return p["pairs"]["unchecked"] == 0 && p["zones"] == kZones.size(); }))
        << harness->output();
  }

  // The status file's propagation member; null before there is one.
  json found() const {
    const json file = harness->status();
    return file.is_object() ? file.value("propagation", json()) : json();
  }
  bool until(const std::function<bool(const json&)>& holds) const {
    return DaemonHarness::waitFor([&] {
      const json p = found();
      return p.is_object() && p.contains("checked_at") && holds(p);
    });
  }
  std::string metrics() const { return testutil::readAll(metricsFile); }
  bool inMetrics(const std::string& sample) const { return metrics().find(sample + "\n") != std::string::npos; }
  // `vodarurer status` with these arguments, run where the daemon runs.
  testutil::ProcessResult status(const std::string& args) const {
    return testutil::runProgram(harness->commandLine("status " + args));
  }
  // Whether `status --check` warns of nothing but the slaves' coverage,
  // which this primary never takes up.
  bool checkQuiet(testutil::ProcessResult& check) const {
    check = status("--check");
    return check.out.starts_with("VODARURER OK - ") ||
           check.out.starts_with("VODARURER WARNING - slaves not covered (reload pending); ");
  }
  std::string statusLine() const {
    const std::string out = status("").out;
    const auto at = out.find("\npropagation: ");
    return at == std::string::npos ? out : out.substr(at + 1, out.find('\n', at + 1) - at - 1);
  }
  std::set<std::string> firing() const {
    const auto alerts = testutil::firingAlerts(metrics(), kAlerts);
    EXPECT_EQ(alerts.failure, "");
    return alerts.names;
  }

  SlaveNetwork net{kZones};
  testutil::TempDir collector;
  const std::string metricsFile = collector.file("vodarurer.prom");
  std::unique_ptr<DaemonHarness> harness;
};

}  // namespace

TEST_F(PropagationDaemon, AZoneAddedLocallyIsInSyncAtEachSlaveWithItsPropagationTime) {
  ASSERT_NO_FATAL_FAILURE(start({kAllowed1, kAllowed2}));
  ASSERT_TRUE(until([](const json& p) { return p["pairs"]["in_sync"] == 8; })) << found().dump(2);
  EXPECT_EQ(found()["local_source"], fmt::format("127.0.0.1:{}", net.primary().port()));
  EXPECT_EQ(found()["latest"], json::array()) << "the zones of the first listing are not timed";
  // The daemon's own edit comes first, so that it does not write over the
  // zone added.
  ASSERT_TRUE(DaemonHarness::waitFor(
      [&] { return testutil::readAll(net.primary().confPath()).find("moor managed begin") != std::string::npos; }));

  net.addZone("c.example");
  ASSERT_TRUE(until([](const json& p) { return p["pairs"]["in_sync"] == 10 && p["latest"].size() == 2; }))
      << found().dump(2) << harness->output();
  const json p = found();
  for (const auto& latest : p["latest"]) {
    EXPECT_EQ(latest["zone"], "c.example");
    EXPECT_GT(latest["seconds"].get<double>(), 0);
    EXPECT_LT(latest["seconds"].get<double>(), 20);
  }
  EXPECT_EQ(p["problem_zones"], 0);
  EXPECT_FALSE(p.contains("worst_lag_seconds"));
  ASSERT_TRUE(DaemonHarness::waitFor([&] {
    return inMetrics("vodarurer_propagation_seconds_count{slave=\"127.0.0.2\"} 1") &&
           inMetrics("vodarurer_propagation_zones{slave=\"127.0.0.3\",state=\"in_sync\"} 5");
  })) << metrics();
  EXPECT_TRUE(inMetrics("vodarurer_propagation_problem_zones 0")) << metrics();
  EXPECT_TRUE(inMetrics("vodarurer_propagation_slave_up{slave=\"127.0.0.3\"} 1")) << metrics();

  EXPECT_EQ(statusLine(), "propagation: 5 zones at 2 slaves: 10 in sync");
  // The zone's file was just written: the listing that read it holds its
  // removals until a reading of files that stood still.
  auto check = status("--check");
  ASSERT_TRUE(DaemonHarness::waitFor([&] { return checkQuiet(check); })) << check.out;
  EXPECT_NE(check.out.find(" problem_zones=0;1;;0\n"), std::string::npos) << check.out;
  EXPECT_EQ(firing(), std::set<std::string>{});
  auto command = runPropagationCommand(*harness, "c.example");
  EXPECT_EQ(command.exitCode, 0);
  EXPECT_EQ(command.lines[0], "c.example 127.0.0.2: in sync (serial 1)");
  EXPECT_EQ(command.lines[1], "c.example 127.0.0.3: in sync (serial 1)");
}

TEST_F(PropagationDaemon, ASecondaryTheTransferListRefusesMissesEveryZone) {
  ASSERT_NO_FATAL_FAILURE(start({kAllowed1, kRefused}));
  ASSERT_TRUE(until([](const json& p) { return p["pairs"]["missing"] == 4 && p["pairs"]["in_sync"] == 4; }))
      << found().dump(2);
  const json p = found();
  EXPECT_EQ(p["slaves"][1]["slave"], kRefused);
  EXPECT_EQ(p["slaves"][1]["zones"]["missing"], 4);
  EXPECT_EQ(p["slaves"][0]["zones"]["in_sync"], 4);
  // Within the grace: told, not yet a problem.
  EXPECT_EQ(p["problem_zones"], 0);
  EXPECT_TRUE(p.contains("worst_lag_seconds"));

  ASSERT_TRUE(DaemonHarness::waitFor(
      [&] { return inMetrics("vodarurer_propagation_zones{slave=\"127.0.0.4\",state=\"missing\"} 4"); }))
      << metrics();
  EXPECT_TRUE(inMetrics("vodarurer_propagation_zones{slave=\"127.0.0.2\",state=\"in_sync\"} 4")) << metrics();
  EXPECT_TRUE(inMetrics("vodarurer_propagation_problem_zones 0")) << metrics();
  EXPECT_TRUE(statusLine().starts_with("propagation: 4 zones at 2 slaves: 4 in sync, 4 missing; worst lag "))
      << statusLine();
  // The daemon's own edit of named.conf is new: the listing after it holds
  // its removals until a reading of files that stood still.
  auto check = status("--check");
  ASSERT_TRUE(DaemonHarness::waitFor([&] { return checkQuiet(check); })) << check.out;
  EXPECT_NE(check.out.find(" problem_zones=0;1;;0 worst_lag="), std::string::npos) << check.out;
  EXPECT_EQ(firing(), std::set<std::string>{});
  auto command = runPropagationCommand(*harness, "");
  EXPECT_EQ(command.exitCode, 1);
  EXPECT_EQ(command.lines[0], "a.example 127.0.0.2: in sync (serial 1)");
  EXPECT_EQ(command.lines[1], "a.example 127.0.0.4: missing (SERVFAIL)");
}

TEST_F(PropagationDaemon, AStoppedSecondaryIsUnreachableAtTheCostOfOneTimeOutATick) {
  ASSERT_NO_FATAL_FAILURE(start({kAllowed1, kAllowed2}));
  ASSERT_TRUE(until([](const json& p) { return p["pairs"]["in_sync"] == 8; }));
  ASSERT_TRUE(net.pause(kAllowed2));
  ASSERT_TRUE(until([](const json& p) { return p["pairs"]["unreachable"] == 4; })) << found().dump(2);
  const json p = found();
  EXPECT_EQ(p["slaves"][1]["reachable"], false);
  EXPECT_EQ(p["slaves"][1]["why"], "timed out");
  EXPECT_EQ(p["slaves"][0]["zones"]["in_sync"], 4);
  EXPECT_TRUE(harness->logged("[propagation] slave 127.0.0.3 does not answer (timed out) — its zones count as "
                              "unreachable until it does"));

  // A query waits 0.4 s at an interval of 1 s: each round, the slave's
  // first query times out and the rest are not asked.
  for (int i = 0; i < 3; i++) {
    ASSERT_TRUE(harness->waitTicks(1));
    static const std::regex round(R"(\nvodarurer_propagation_round_duration_seconds ([0-9.e+-]+)\n)");
    std::smatch m;
    const std::string text = metrics();
    ASSERT_TRUE(std::regex_search(text, m, round)) << text;
    EXPECT_GE(std::stod(m[1]), 0.35) << text;
    EXPECT_LT(std::stod(m[1]), 0.8) << text;
  }
  EXPECT_TRUE(inMetrics("vodarurer_propagation_slave_up{slave=\"127.0.0.3\"} 0")) << metrics();
  EXPECT_TRUE(inMetrics("vodarurer_propagation_zones{slave=\"127.0.0.3\",state=\"unreachable\"} 4")) << metrics();
  EXPECT_NE(statusLine().find("; slave 127.0.0.3 unreachable (timed out) for "), std::string::npos) << statusLine();
  testutil::ProcessResult check;
  EXPECT_TRUE(checkQuiet(check)) << "within the grace: " << check.out;
  EXPECT_EQ(firing(), std::set<std::string>{"VodarurerSlaveUnreachable"});
  auto command = runPropagationCommand(*harness, "a.example");
  EXPECT_EQ(command.exitCode, 1);
  EXPECT_EQ(command.lines[1], "a.example 127.0.0.3: unreachable (timed out)");

  net.resume(kAllowed2);
  ASSERT_TRUE(until([](const json& p) { return p["pairs"]["in_sync"] == 8; })) << found().dump(2);
  EXPECT_TRUE(harness->logged("[propagation] slave 127.0.0.3 answers again"));
  ASSERT_TRUE(DaemonHarness::waitFor([&] { return inMetrics("vodarurer_propagation_slave_up{slave=\"127.0.0.3\"} 1"); }));
  EXPECT_EQ(firing(), std::set<std::string>{});
}

// Behind while the slaves have not taken the change up, in sync once they
// have, with the time it took; a serial gone backwards leaves them ahead,
// a problem at once, until it is raised past theirs.
TEST_F(PropagationDaemon, ASerialBumpedLocallyIsBehindThenInSync) {
  ASSERT_NO_FATAL_FAILURE(start({kAllowed1, kAllowed2}));
  ASSERT_TRUE(until([](const json& p) { return p["pairs"]["in_sync"] == 8; }));
  net.bumpSerial("a.example", 2);
  ASSERT_TRUE(until([](const json& p) { return p["pairs"]["behind"] == 2; })) << found().dump(2);
  EXPECT_EQ(found()["problem_zones"], 0) << "within the grace";
  ASSERT_TRUE(DaemonHarness::waitFor(
      [&] { return inMetrics("vodarurer_propagation_zones{slave=\"127.0.0.2\",state=\"behind\"} 1"); }))
      << metrics();
  EXPECT_TRUE(statusLine().starts_with("propagation: 4 zones at 2 slaves: 6 in sync, 2 behind; worst lag "))
      << statusLine();
  auto command = runPropagationCommand(*harness, "a.example");
  EXPECT_EQ(command.exitCode, 1);
  EXPECT_EQ(command.lines[0], "a.example 127.0.0.2: behind (serial 1, local 2)");

  net.refresh(kAllowed1, "a.example");
  net.refresh(kAllowed2, "a.example");
  ASSERT_TRUE(until([](const json& p) { return p["pairs"]["in_sync"] == 8 && p["latest"].size() == 2; }))
      << found().dump(2);
  EXPECT_EQ(found()["latest"][0]["zone"], "a.example");
  EXPECT_EQ(runPropagationCommand(*harness, "a.example").exitCode, 0);

  net.bumpSerial("a.example", 1);
  ASSERT_TRUE(until([](const json& p) { return p["problem_zones"] == 1; })) << found().dump(2);
  EXPECT_EQ(found()["pairs"]["ahead"], 2);
  EXPECT_EQ(found()["problems"][0]["state"], "ahead");
  EXPECT_TRUE(harness->logged("[propagation] a.example: ahead (serial 2, local 1) at 127.0.0.2; ahead (serial 2, "
                              "local 1) at 127.0.0.3"))
      << harness->output();
  EXPECT_NE(statusLine().find("; 1 problem zone: a.example ahead (serial 2, local 1) at 127.0.0.2"),
            std::string::npos)
      << statusLine();
  auto check = status("--check");
  EXPECT_EQ(check.exitCode, 1) << check.out;
  // The slaves also count as not covered (reload pending): --check warns of
  // both.
  EXPECT_NE(check.out.find("1 zone not served current by every slave; "), std::string::npos) << check.out;
  EXPECT_NE(check.out.find(" problem_zones=1;1;;0"), std::string::npos) << check.out;
  EXPECT_EQ(status("--check --problem-zones 2").out.find("not served current"), std::string::npos);
  ASSERT_TRUE(DaemonHarness::waitFor([&] { return inMetrics("vodarurer_propagation_problem_zones 1"); }))
      << metrics();
  EXPECT_EQ(firing(), std::set<std::string>{"VodarurerZonesNotPropagated"});
  command = runPropagationCommand(*harness, "a.example");
  EXPECT_EQ(command.exitCode, 1);
  EXPECT_EQ(command.lines[1], "a.example 127.0.0.3: ahead (serial 2, local 1)");

  net.bumpSerial("a.example", 3);
  net.refresh(kAllowed1, "a.example");
  net.refresh(kAllowed2, "a.example");
  ASSERT_TRUE(until([](const json& p) { return p["pairs"]["in_sync"] == 8 && p["problem_zones"] == 0; }))
      << found().dump(2);
  EXPECT_TRUE(harness->logged("[propagation] a.example: in sync again at every slave (serial 3)"))
      << harness->output();
  EXPECT_EQ(status("--check").out.find("not served current"), std::string::npos);
  ASSERT_TRUE(DaemonHarness::waitFor([&] { return inMetrics("vodarurer_propagation_problem_zones 0"); }));
  EXPECT_EQ(firing(), std::set<std::string>{});
}
