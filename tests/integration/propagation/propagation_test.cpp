// The propagation check against real named secondaries on slave addresses
// at port 53, transferring from a primary named the check reads as the local
// server: what each slave is found to serve, and what the status file
// member, --check and the metrics make of it.
#include <gtest/gtest.h>

#include <thread>

#include <fmt/format.h>

#include "dns/engine_factory.h"
#include "metrics/propagation.h"
#include "propagation/checker.h"
#include "propagation/report.h"
#include "slave_network.h"

using namespace std::chrono_literals;
using namespace vodarurer;
using namespace vodarurer::testing;
using propagation::PairState;

namespace {

const std::vector<std::string> kZones = {"a.example", "b.example", "d.example", "e.example"};
// With a few zones and rounds a second apart, each zone is asked every
// second.
constexpr auto kTurn = 1100ms;

class Propagation : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!net.skip.empty()) GTEST_SKIP() << net.skip;
    ASSERT_EQ(net.failure, "");
    config::Config cfg;
    cfg.NamedConfPath = net.primary().confPath();
    engine = dns::NewEngine(dns::EngineKind::bind, cfg, {});
    checker.setZones(dns::ZoneList(kZones));
  }

  void slaves(const std::vector<std::string>& ips) {
    std::vector<dns::ServerAddress> addresses;
    for (const auto& ip : ips) addresses.push_back({ip, 53});
    checker.setSlaves(addresses);
  }
  // One round, as long as it took.
  std::chrono::steady_clock::duration round() {
    const auto start = std::chrono::steady_clock::now();
    checker.runRound(*engine->OpenLocalServer(), 4s);
    return std::chrono::steady_clock::now() - start;
  }
  // Rounds a little apart until the condition holds, for at most 20 s.
  bool roundsUntil(const std::function<bool()>& condition) {
    for (int i = 0; i < 60; i++) {
      round();
      if (condition()) return true;
      std::this_thread::sleep_for(300ms);
    }
    return false;
  }
  PairState stateOf(const std::string& zone, std::size_t slave) {
    return checker.table().effectiveState(*checker.table().find(zone), slave);
  }
  std::size_t count(PairState state) { return propagation::countOf(checker.summary().pairs, state); }

  SlaveNetwork net{kZones};
  dns::EnginePtr engine;
  // One query at a time at each server, so that a time-out per zone would
  // show.
  propagation::AresSoaAsker asker{{.timeout = 1000ms, .inFlight = 64, .inFlightPerServer = 1}};
  propagation::Checker checker{asker, {.interval = 1s, .grace = 0s}};
};

}  // namespace

TEST_F(Propagation, AZoneAddedIsInSyncAtEachSlaveWithItsPropagationTime) {
  slaves({kAllowed1, kAllowed2});
  round();
  ASSERT_EQ(count(PairState::inSync), 2 * kZones.size()) << propagation::statusLine(checker.summary(), {});
  EXPECT_EQ(checker.summary().localSource, fmt::format("127.0.0.1:{}", net.primary().port()));

  net.addZone("c.example");
  std::vector<std::string> zones = kZones;
  zones.push_back("c.example");
  checker.setZones(dns::ZoneList(zones));
  checker.noteUploaded({"c.example"});
  ASSERT_TRUE(roundsUntil([&] { return stateOf("c.example", 0) == PairState::inSync &&
                                       stateOf("c.example", 1) == PairState::inSync; }))
      << propagation::statusLine(checker.summary(), std::chrono::system_clock::now());
  const propagation::Summary summary = checker.summary();
  ASSERT_EQ(summary.latest.size(), 2u);
  for (const auto& p : summary.latest) {
    EXPECT_EQ(p.zone, "c.example");
    EXPECT_GT(p.seconds, 0);
    EXPECT_LT(p.seconds, 20);
  }
  EXPECT_EQ(summary.lags.at(kAllowed1).count + summary.lags.at(kAllowed2).count, 2u);
  EXPECT_EQ(summary.problemZones, 0u);
  EXPECT_FALSE(propagation::checkPropagation(summary, 1).warning);
}

TEST_F(Propagation, ASecondaryTheTransferListRefusesMissesEveryZone) {
  slaves({kAllowed1, kRefused});
  round();
  for (const auto& zone : kZones) {
    EXPECT_EQ(stateOf(zone, 0), PairState::inSync) << zone;
    EXPECT_EQ(stateOf(zone, 1), PairState::missing) << zone;
  }
  const propagation::Summary summary = checker.summary();
  EXPECT_EQ(summary.problemZones, kZones.size());
  ASSERT_FALSE(summary.problems.empty());
  EXPECT_EQ(summary.problems.front().slave, kRefused);
  EXPECT_EQ(summary.problems.front().reason, "SERVFAIL");  // a secondary that could not load the zone
  const auto check = propagation::checkPropagation(summary, 1);
  EXPECT_TRUE(check.warning);
  EXPECT_EQ(check.problem, "4 zones not served current by every slave");
  const std::string metrics = metrics::renderPropagation(summary);
  EXPECT_NE(metrics.find("vodarurer_propagation_zones{slave=\"127.0.0.4\",state=\"missing\"} 4\n"), std::string::npos)
      << metrics;
  EXPECT_NE(metrics.find("vodarurer_propagation_problem_zones 4\n"), std::string::npos) << metrics;
}

TEST_F(Propagation, AStoppedSecondaryIsUnreachableAtTheCostOfOneTimeOutARound) {
  slaves({kAllowed1, kAllowed2});
  round();
  ASSERT_EQ(count(PairState::inSync), 2 * kZones.size());
  ASSERT_TRUE(net.pause(kAllowed2));
  for (int i = 0; i < 2; i++) {
    std::this_thread::sleep_for(kTurn);
    // One query at a time: four zones would be four time-outs.
    const auto took = round();
    EXPECT_GE(took, 900ms);
    EXPECT_LT(took, 1800ms);
  }
  const propagation::Summary summary = checker.summary();
  EXPECT_EQ(propagation::countOf(summary.slaves[1].zones, PairState::unreachable), kZones.size());
  EXPECT_EQ(propagation::countOf(summary.slaves[0].zones, PairState::inSync), kZones.size());
  EXPECT_EQ(summary.slaves[1].why, "timed out");
  EXPECT_NE(metrics::renderPropagation(summary).find("vodarurer_propagation_slave_up{slave=\"127.0.0.3\"} 0\n"),
            std::string::npos);

  net.resume(kAllowed2);
  ASSERT_TRUE(roundsUntil([&] { return count(PairState::inSync) == 2 * kZones.size(); }));

  // A secondary that is gone altogether refuses at once.
  net.secondary(kAllowed2).stop();
  std::this_thread::sleep_for(kTurn);
  EXPECT_LT(round(), 500ms);
  EXPECT_EQ(checker.summary().slaves[1].why, "no connection");
}

TEST_F(Propagation, ASerialBumpedLocallyIsBehindUntilTheSlavesTakeItUp) {
  slaves({kAllowed1, kAllowed2});
  round();
  net.bumpSerial("a.example", 2);
  ASSERT_TRUE(roundsUntil([&] { return stateOf("a.example", 0) == PairState::behind; }));
  EXPECT_EQ(stateOf("a.example", 1), PairState::behind);
  const propagation::Summary behind = checker.summary();
  ASSERT_FALSE(behind.problems.empty());
  EXPECT_EQ(behind.problems.front().zone, "a.example");
  EXPECT_EQ(*behind.problems.front().serial, 1u);
  EXPECT_EQ(*behind.problems.front().localSerial, 2u);

  net.refresh(kAllowed1, "a.example");
  net.refresh(kAllowed2, "a.example");
  ASSERT_TRUE(roundsUntil([&] { return count(PairState::inSync) == 2 * kZones.size(); }));
  const propagation::Summary after = checker.summary();
  EXPECT_EQ(after.problemZones, 0u);
  // Timed from when the check saw the change, the slaves seen without it.
  ASSERT_EQ(after.latest.size(), 2u);
  EXPECT_EQ(after.latest[0].zone, "a.example");
  EXPECT_GT(after.latest[0].seconds, 0);
}
