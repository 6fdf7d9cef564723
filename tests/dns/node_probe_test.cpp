// Node probes against loopback only: the real ping, and TCP port 53 inside
// a network of the test's own where the test decides what listens.
#include "dns/node_probe.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <set>

#include "testutil/fake_clock.h"
#include "testutil/fake_runner.h"
#include "testutil/private_network.h"

using namespace std::chrono_literals;
using namespace vodarurer;
using namespace vodarurer::dns;
using namespace vodarurer::testutil;

namespace {

support::IPAddress ip(const std::string& text) { return *support::IPAddress::parse(text); }

// Gives each test a network of its own, where binding port 53 cannot collide with a resolver on
// the host and unused loopback addresses have no listener.
class NodeProbes : public ::testing::Test {
 protected:
  void SetUp() override {
    // Without the privilege to create a namespace the tests are skipped, with the reason, instead
    // of failing.
    if (!net.entered()) GTEST_SKIP() << "needs a network namespace of its own: " << net.why();
  }
  PrivateNetwork net;
};

}  // namespace

TEST(Ping, LoopbackAnswers) {
  auto outcome = probePing(ip("127.0.0.1"), {});
  EXPECT_TRUE(outcome.ok);
  EXPECT_GE(outcome.ms, 0);
}

TEST(Ping, RunsOneBoundedEchoAndFailsOnAnythingButSuccess) {
  struct Case {
    std::string name;
    support::CommandResult answer;
    bool ok;
  } cases[] = {
      {"replied", exited(0), true},
      {"no reply", exited(1, "1 packets transmitted, 0 received"), false},
      {"stopped at the deadline", timedOut(), false},
  };
  for (const auto& c : cases) {
    FakeRunner runner;
    runner.answer("ping -c 1 -W 3 192.0.2.1", c.answer);
    auto outcome = probePing(ip("192.0.2.1"), {runner});
    EXPECT_EQ(outcome.ok, c.ok) << c.name;
    if (!c.ok) {
      EXPECT_EQ(outcome.ms, -1) << c.name;
    }
    ASSERT_EQ(runner.calls().size(), 1u);
    EXPECT_EQ(runner.calls()[0].options.deadline, 12s);
  }

  FakeRunner noPing;
  noPing.missing("ping");
  EXPECT_FALSE(probePing(ip("192.0.2.1"), {noPing}).ok);
}

TEST(Ping, OnlyAddressLiteralsReachThePingProgram) {
  FakeRunner runner;
  const std::vector<std::string> texts{"-f", "--help", "localhost", "192.0.2.1 -f", "fe80::1%lo", ""};
  const auto results = probeNodes(SlaveList(texts), {runner});
  ASSERT_EQ(results.size(), texts.size());
  for (const auto& r : results) {
    EXPECT_FALSE(r.PingOK || r.TCP53OK) << r.IP;
    EXPECT_EQ(r.PingMs, -1) << r.IP;
    EXPECT_EQ(r.TCP53Ms, -1) << r.IP;
  }
  EXPECT_TRUE(runner.calls().empty()) << runner.commandLines().front();
}

TEST_F(NodeProbes, ListenerAnswersUnusedAddressDoesNot) {
  LoopbackListener v4("127.0.0.1", 53), v6("::1", 53);
  ASSERT_TRUE(v4.listening()) << v4.why();
  ASSERT_TRUE(v6.listening()) << v6.why();

  auto results = probeNodes(SlaveList({" 127.0.0.1\t", "127.0.0.9", "::1"}), {});
  ASSERT_EQ(results.size(), 3u);

  EXPECT_EQ(results[0].IP, "127.0.0.1");
  EXPECT_TRUE(results[0].PingOK && results[0].TCP53OK) << results[0].Summary;
  EXPECT_GE(results[0].TCP53Ms, 0);
  EXPECT_TRUE(results[0].Summary.ends_with("  — Looking sharp — DNS port wide open")) << results[0].Summary;
  EXPECT_TRUE(results[0].Summary.starts_with("  127.0.0.1          ✓ ping (")) << results[0].Summary;

  EXPECT_EQ(results[1].IP, "127.0.0.9");
  EXPECT_TRUE(results[1].PingOK);
  EXPECT_FALSE(results[1].TCP53OK);
  EXPECT_EQ(results[1].TCP53Ms, -1);
  EXPECT_TRUE(results[1].Summary.ends_with(" | ✗ tcp/53  — Pings fine but port 53 is MIA — firewall ate it?"))
      << results[1].Summary;

  // An IPv6 node is dialled as [::1]:53.
  EXPECT_EQ(results[2].IP, "::1");
  EXPECT_TRUE(results[2].TCP53OK) << results[2].Summary;
}

TEST_F(NodeProbes, ResultsKeepTheInputOrderWhateverOrderTheyEndIn) {
  const std::vector<std::string> nodes{"127.0.0.11", "127.0.0.12", "127.0.0.13"};
  std::mutex m;
  std::condition_variable cv;
  std::set<std::string> done;
  FakeRunner runner;
  // Each node's ping waits for the pings of every node after it.
  for (std::size_t i = 0; i < nodes.size(); i++) {
    runner.answer("ping -c 1 -W 3 " + nodes[i], [&, i](const FakeRunner::Call&) {
      std::unique_lock lock(m);
      bool later = cv.wait_for(lock, 10s, [&] {
        for (std::size_t j = i + 1; j < nodes.size(); j++) {
          if (!done.contains(nodes[j])) return false;
        }
        return true;
      });
      done.insert(nodes[i]);
      cv.notify_all();
      return later ? exited(0) : exited(1);
    });
  }
  auto results = probeNodes(SlaveList(nodes), {runner});
  ASSERT_EQ(results.size(), nodes.size());
  for (std::size_t i = 0; i < nodes.size(); i++) {
    EXPECT_EQ(results[i].IP, nodes[i]);
    EXPECT_TRUE(results[i].PingOK) << "the pings did not end in reverse order";
  }
}

TEST_F(NodeProbes, AtMostThirtyTwoAtOnce) {
  std::vector<std::string> nodes;
  for (int i = 1; i <= 100; i++) nodes.push_back("127.0.1." + std::to_string(i));
  std::mutex m;
  std::condition_variable cv;
  int inFlight = 0, started = 0, most = 0;
  FakeRunner runner;
  // A ping returns only once the most probes allowed are running (or every
  // node has been started), so the bound is reached and never passed.
  runner.otherwise(exited(0));
  for (const auto& n : nodes) {
    runner.answer("ping -c 1 -W 3 " + n, [&](const FakeRunner::Call&) {
      std::unique_lock lock(m);
      inFlight++;
      started++;
      most = std::max(most, inFlight);
      cv.notify_all();
      cv.wait_for(lock, 10s, [&] { return inFlight >= int(kMaxProbesInFlight) || started == int(nodes.size()); });
      inFlight--;
      return exited(0);
    });
  }
  auto results = probeNodes(SlaveList(nodes), {runner});
  ASSERT_EQ(results.size(), nodes.size());
  for (std::size_t i = 0; i < nodes.size(); i++) EXPECT_EQ(results[i].IP, nodes[i]);
  EXPECT_EQ(most, int(kMaxProbesInFlight));
  EXPECT_EQ(runner.calls().size(), nodes.size());
}

// The probes of one report share one time bound: a long list of nodes
// that do not answer never holds up the tick for long. A node not started
// when the bound has passed is said to be not probed, and costs nothing.
TEST_F(NodeProbes, NoProbeStartsOnceTheirTimeIsUp) {
  FakeRunner runner;
  FakeClock clock;
  // Every look at the clock finds a second gone: the bound passes after
  // about thirty looks, well before forty nodes are done.
  auto looks = std::make_shared<std::atomic<int>>(0);
  clock.onNow = [looks](FakeClock::TimePoint t) { return t + std::chrono::seconds((*looks)++); };
  std::vector<std::string> nodes;
  for (int i = 2; i < 42; i++) nodes.push_back("127.0.0." + std::to_string(i));

  const auto results = probeNodes(SlaveList(nodes), {.runner = runner, .clock = clock});
  ASSERT_EQ(results.size(), nodes.size());
  std::size_t notProbed = 0;
  std::set<std::string> pinged;
  for (const auto& call : runner.calls()) pinged.insert(call.args.back());
  for (std::size_t i = 0; i < results.size(); i++) {
    EXPECT_EQ(results[i].IP, nodes[i]) << "in the order given";
    if (results[i].Summary.find("not probed") == std::string::npos) continue;
    notProbed++;
    EXPECT_EQ(results[i].Summary, "  " + nodes[i] + std::string(18 - nodes[i].size(), ' ') +
                                      " not probed — the probes took their 30s already");
    EXPECT_FALSE(pinged.contains(nodes[i])) << nodes[i];
  }
  EXPECT_GT(notProbed, 0u);
  EXPECT_EQ(pinged.size() + notProbed, nodes.size());
}
