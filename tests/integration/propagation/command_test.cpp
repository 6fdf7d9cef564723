// vodarurer dns zones propagation, the whole program in a private mount
// namespace, against real named secondaries on slave addresses at port 53:
// its lines, its JSON and its exit status on each case, the slaves named on
// the command line or listed by the controller.
#include <gtest/gtest.h>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "command_output.h"
#include "slave_network.h"
#include "testutil/daemon_harness.h"

using namespace std::chrono_literals;
using namespace vodarurer;
using namespace vodarurer::testing;
using testutil::DaemonHarness;

namespace {

const std::vector<std::string> kZones = {"a.example", "b.example"};

// Each test gets its own network and harness. The harness is declared after the network, so it is
// destroyed first, while the primary whose configuration path it was given still exists.
class PropagationCommand : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip or a failed assertion here keeps the test body from running, so the tests may use the
    // harness without a null check.
    if (!net.skip.empty()) GTEST_SKIP() << net.skip;
    ASSERT_EQ(net.failure, "");
    harness = std::make_unique<DaemonHarness>("", testutil::DaemonOptions{.namedConfPath = net.primary().confPath()});
  }

  Printed run(const std::string& args) { return runPropagationCommand(*harness, args); }

  std::string against() { return fmt::format("against 127.0.0.1:{}", net.primary().port()); }

  SlaveNetwork net{kZones};
  std::unique_ptr<DaemonHarness> harness;
};

}  // namespace

TEST_F(PropagationCommand, ALinePerZoneAndSlaveAndStatusOneUnlessAllAreInSync) {
  auto printed = run("--slave 127.0.0.2 --slave 127.0.0.4");
  EXPECT_EQ(printed.exitCode, 1);
  EXPECT_EQ(printed.lines, (std::vector<std::string>{
                               "a.example 127.0.0.2: in sync (serial 1)",
                               "a.example 127.0.0.4: missing (SERVFAIL)",
                               "b.example 127.0.0.2: in sync (serial 1)",
                               "b.example 127.0.0.4: missing (SERVFAIL)",
                               "checked 2 zone(s) at 2 slave(s) " + against() + ": 2 in sync, 2 missing",
                           }));
  // Calling back() on an empty vector is undefined, so this has to stop the test first.
  ASSERT_FALSE(printed.logged.empty());
  EXPECT_EQ(printed.logged.back(), "dns command failed: propagation: 2 of 4 zone/slave pair(s) not in sync");

  // The primary moves to serial 5 while the slave still serves 1, which is what "behind" reports.
  net.bumpSerial("a.example", 5);
  printed = run("a.example --slave 127.0.0.2");
  EXPECT_EQ(printed.exitCode, 1);
  EXPECT_EQ(printed.lines[0], "a.example 127.0.0.2: behind (serial 1, local 5)");

  net.refresh(kAllowed1, "a.example");
  // The slave may catch up some time after the refresh, so the whole command is run again until
  // its status is 0, which needs the one pair asked about to be in sync.
  ASSERT_TRUE(DaemonHarness::waitFor([&] { return run("a.example --slave 127.0.0.2").exitCode == 0; }, 20s));
}

TEST_F(PropagationCommand, TheControllersSlavesAsJsonAndOneThatDoesNotAnswer) {
  // No --slave is passed in this test, so the addresses come from the controller, and the output
  // keeps their order: slaves[1] below is 127.0.0.3.
  harness->controller()->setSlaveIPs({kAllowed1, kAllowed2});
  auto printed = run("--json");
  EXPECT_EQ(printed.exitCode, 0) << ::testing::PrintToString(printed.logged);
  ASSERT_EQ(printed.lines.size(), 1u);
  auto json = nlohmann::json::parse(printed.lines[0]);
  EXPECT_EQ(json["counts"]["in_sync"], 4);
  EXPECT_EQ(json["zones"][0]["slaves"][1], (nlohmann::json{{"slave", "127.0.0.3"}, {"state", "in_sync"},
                                                            {"serial", 1}}));

  // The paused slave leaves both zones unanswered. Waiting 2 s for each in turn would take at
  // least 4 s, which the limit on the elapsed time at the end rules out.
  ASSERT_TRUE(net.pause(kAllowed2));
  printed = run("");
  EXPECT_EQ(printed.exitCode, 1);
  EXPECT_EQ(printed.lines, (std::vector<std::string>{
                               "a.example 127.0.0.2: in sync (serial 1)",
                               "a.example 127.0.0.3: unreachable (timed out)",
                               "b.example 127.0.0.2: in sync (serial 1)",
                               "b.example 127.0.0.3: unreachable (timed out)",
                               "checked 2 zone(s) at 2 slave(s) " + against() + ": 2 in sync, 2 unreachable",
                           }));
  // One time-out of 2 s, for however many zones.
  EXPECT_LT(printed.took, 4s);
}
