/*
 * Checks the search for a running DNS server with prepared pgrep answers and a clock that records
 * its sleeps, so a test neither needs a server nor waits. A Host turns process names into pgrep
 * answers and hands its runner and clock to the detection. The tests then compare the engine's
 * name with the commands, sleeps and log lines left behind. A log capture has to exist before the
 * call whose lines it is to hold.
 */
#include "dns/engine_detect.h"

#include <gtest/gtest.h>

#include <set>

#include "logging/logging.h"
#include "testutil/fake_clock.h"
#include "testutil/fake_processes.h"
#include "testutil/fake_runner.h"

using namespace std::chrono_literals;
using vodarurer::testutil::exited;
using vodarurer::testutil::FakeClock;
using vodarurer::testutil::FakeRunner;

namespace {

// A process table seen through pgrep: the exact test matches a whole name,
// the other any name that contains it.
struct Host {
  // Exit status 1 is how pgrep says that nothing matched, so it is the answer for names not in the
  // set.
  explicit Host(std::set<std::string> running = {}) {
    runner.otherwise(exited(1));
    for (const auto& name : running) {
      runner.answer("pgrep -x " + name, exited(0, "4242\n"));
      for (std::size_t len = 1; len <= name.size(); len++) {
        // Every substring of the name gets an answer, 15 of them for named. A search for bind
        // without -x would therefore match rpcbind, which the rpcbind case below relies on.
        for (std::size_t at = 0; at + len <= name.size(); at++) runner.answer("pgrep " + name.substr(at, len), exited(0));
      }
    }
  }
  std::string detect(int attempts, std::chrono::nanoseconds wait) {
    auto kind = vodarurer::dns::DetectDNSServer({.runner = runner, .clock = clock}, attempts, wait);
    return kind ? std::string(vodarurer::dns::engineName(*kind)) : std::string();
  }
  FakeRunner runner;
  FakeClock clock;
};

}  // namespace

TEST(DetectDNSServer, BindIsTestedFirst) {
  // With both servers running, one command settles it: PowerDNS is not asked about once named is
  // found.
  Host h({"named", "pdns_server"});
  EXPECT_EQ(h.detect(1, 0ns), "bind");
  EXPECT_EQ(h.runner.commandLines(), std::vector<std::string>{"pgrep -x named"});

  Host rpc({"rpcbind", "pdns_server"});  // an NFS host's rpcbind is no BIND
  EXPECT_EQ(rpc.detect(1, 0ns), "powerdns");

  Host pdns({"pdns_server"});
  vodarurer::logging::Capture log;
  EXPECT_EQ(pdns.detect(1, 0ns), "powerdns");
  EXPECT_EQ(log.lines(), std::vector<std::string>{"[autodetect] PowerDNS server detected running."});
}

TEST(DetectDNSServer, RetriesWithTheWaitThenGivesUp) {
  Host h;
  vodarurer::logging::Capture log;
  EXPECT_EQ(h.detect(3, 2s), "");
  // Three attempts have two waits between them; there is none after the last.
  EXPECT_EQ(h.clock.sleeps(), (std::vector<std::chrono::nanoseconds>{2s, 2s}));
  EXPECT_EQ(log.lines(), (std::vector<std::string>{
                             "[autodetect] DNS server not yet running (attempt 1/3), retrying in 2s...",
                             "[autodetect] DNS server not yet running (attempt 2/3), retrying in 2s...",
                             "[autodetect] Could not detect DNS server after 3 attempts. Set DNS_SERVER_TYPE in config.",
                         }));
  Host defaults;
  // Zero for both arguments selects the defaults: five sleeps of 10s, which by the same count
  // means six attempts.
  EXPECT_EQ(defaults.detect(0, 0ns), "");
  EXPECT_EQ(defaults.clock.sleeps(), std::vector<std::chrono::nanoseconds>(5, 10s));
}

TEST(IsProcessRunningExactly, AsksForTheWholeName) {
  FakeRunner runner;
  vodarurer::testutil::MemoryFiles files;
  vodarurer::testutil::FakeProcesses processes{runner, files};
  processes.add("named", 53, {"/usr/sbin/named", "-u", "bind"}, "/var/cache/bind");
  EXPECT_TRUE(vodarurer::dns::isProcessRunningExactly(runner, "named"));
  // name is only the beginning of named, so the exact test must miss it.
  EXPECT_FALSE(vodarurer::dns::isProcessRunningExactly(runner, "name"));
  EXPECT_EQ(vodarurer::dns::runningProcessIds(runner, "named"), std::vector<int>{53});
  EXPECT_EQ(runner.commandLines(), (std::vector<std::string>{"pgrep -x named", "pgrep -x name", "pgrep -x named"}));
}
