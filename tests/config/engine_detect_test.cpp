/*
 * Checks how the DNS engine is guessed from the running processes. Host replaces both the process
 * lookup and the sleep, so retries take no real time and a test can read back which names were
 * asked and which waits were requested. The last test looks at the real processes instead.
 */
#include "config/engine_detect.h"

#include <gtest/gtest.h>

#include <set>

#include "logging/logging.h"

using namespace std::chrono_literals;
using vodarurer::config::detectDNSServerWith;

namespace {
struct Host {
  explicit Host(std::set<std::string> running = {}) : processes(std::move(running)) {}
  std::set<std::string> processes;
  std::vector<std::string> asked;
  std::vector<std::chrono::nanoseconds> slept;
  std::string detect(int attempts, std::chrono::nanoseconds wait) {
    return detectDNSServerWith(
        attempts, wait,
        [this](const std::string& name) {
          asked.push_back(name);
          // Names match exactly here, so any looser matching has to come from the code under test
          // asking for a shorter name.
          return processes.count(name) > 0;
        },
        [this](std::chrono::nanoseconds d) { slept.push_back(d); });
  }
};
}  // namespace

TEST(DetectDNSServer, BindIsTestedFirst) {
  Host h({"named", "pdns_server"});
  EXPECT_EQ(h.detect(1, 0ns), "bind");
  // The first hit ends the search, so pdns_server isn't asked for although it runs too.
  EXPECT_EQ(h.asked, std::vector<std::string>{"named"});

  Host rpc({"bind"});  // a process whose name contains bind, such as rpcbind
  EXPECT_EQ(rpc.detect(1, 0ns), "bind");

  Host pdns({"pdns_server"});
  vodarurer::logging::Capture log;
  EXPECT_EQ(pdns.detect(1, 0ns), "powerdns");
  EXPECT_EQ(log.lines(), std::vector<std::string>{"[autodetect] PowerDNS server detected running."});
}

TEST(DetectDNSServer, RetriesWithTheWaitThenGivesUp) {
  Host h;
  vodarurer::logging::Capture log;
  EXPECT_EQ(h.detect(3, 2s), "");
  // Waits fall only between attempts: three attempts give two, and none follows the last.
  EXPECT_EQ(h.slept, (std::vector<std::chrono::nanoseconds>{2s, 2s}));
  EXPECT_EQ(log.lines(), (std::vector<std::string>{
                             "[autodetect] DNS server not yet running (attempt 1/3), retrying in 2s...",
                             "[autodetect] DNS server not yet running (attempt 2/3), retrying in 2s...",
                             "[autodetect] Could not detect DNS server after 3 attempts. Set DNS_SERVER_TYPE in config.",
                         }));
  Host defaults;
  // Zero for both arguments selects the defaults. Five waits of 10s mean six attempts, by the same
  // rule.
  EXPECT_EQ(defaults.detect(0, 0ns), "");
  EXPECT_EQ(defaults.slept, std::vector<std::chrono::nanoseconds>(5, 10s));
}

TEST(IsProcessRunning, SeesThisTestProgram) {
  // This relies on the test program running under a name that matches test_config, so renaming the
  // binary breaks it.
  EXPECT_TRUE(vodarurer::config::isProcessRunning("test_config"));
  EXPECT_FALSE(vodarurer::config::isProcessRunning("no-such-process-here"));
}
