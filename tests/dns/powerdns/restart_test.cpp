/*
 * Drives Reload with a fake runner and a fake clock. It tries systemctl restart pdns, then
 * pdns.service, then pdns_control reload. After a command that succeeds it waits for an answer to
 * rping and compares current-config with the file on disk; a setting not in effect makes that
 * method fail. Each test using the fixture sets the answers first and then calls reload once. The
 * last test checks the parser for the current-config output by itself.
 */
#include "dns/powerdns/restart.h"

#include <gtest/gtest.h>

#include "dns/powerdns/server_defaults.h"

#include "logging/logging.h"
#include "testutil/fake_clock.h"
#include "testutil/fake_runner.h"
#include "testutil/tempdir.h"

namespace pdns = vodarurer::dns::powerdns;
using vodarurer::testutil::exited;
using vodarurer::testutil::FakeClock;
using vodarurer::testutil::FakeRunner;
using vodarurer::testutil::TempDir;
using Lines = std::vector<std::string>;

namespace {

// What `pdns_control current-config` prints: set keys on their own line,
// defaults commented out.
const std::string kRunningEdit =
    "# primary\tAct as a primary\nprimary=yes\n# disable-axfr=no\n"
    "allow-axfr-ips=127.0.0.0/8,192.0.2.1\n# allow-notify-from=0.0.0.0/0,::/0\nalso-notify=192.0.2.1\n"
    "forward-notify=192.0.2.1\nallow-unsigned-notify=yes\n";
// The server as it was before the edit: it shows its keys as commented defaults, and primary=no
// contradicts the file's primary=yes.
const std::string kRunningOld = "# primary=no\n# allow-axfr-ips=127.0.0.0/8,::1\n";

struct RestartFixture : ::testing::Test {
  TempDir dir;
  // The lists here have a blank after the comma and kRunningEdit has none. The comparison
  // therefore has to go by items; as plain text the two would differ although the server took the
  // settings.
  std::string conf = dir.write("pdns.conf",
                               "launch=gsqlite3\n\n# --- moor managed begin ---\nprimary=yes\ndisable-axfr=no\n"
                               "allow-axfr-ips=127.0.0.0/8, 192.0.2.1\nallow-notify-from=0.0.0.0/0, ::/0\n"
                               "also-notify=192.0.2.1\nforward-notify=192.0.2.1\nallow-unsigned-notify=yes\n"
                               "# --- moor managed end ---\n\n");
  FakeRunner runner;
  FakeClock clock;
  vodarurer::logging::Capture log;

  const pdns::ServerDefaults defaults = pdns::ServerDefaults::builtIn();
  // GoogleTest builds a new fixture object for each test, so nothing remembered from one test's
  // reload reaches another.
  pdns::RestartMemory memory;

  pdns::ReloadResult reload() {
    // The configuration is a real file in the temporary directory, so the real file system is
    // passed in; commands and time are fakes.
    return pdns::Reload({.runner = runner, .clock = clock}, conf,
                        {.files = vodarurer::support::systemFileSystem(), .defaults = defaults}, memory);
  }
  // Answers the two questions asked after a method has succeeded. A command with no answer set
  // succeeds in the fake runner, so a test in which systemctl works need not mention it.
  void serverRuns(const std::string& currentConfig) {
    runner.answer("pdns_control rping", exited(0, "PONG\n"));
    runner.answer("pdns_control current-config", exited(0, currentConfig));
  }
};

}  // namespace

TEST_F(RestartFixture, ARestartThatTookTheSettingsIsEnough) {
  serverRuns(kRunningEdit);
  auto result = reload();
  EXPECT_TRUE(result.applied);
  EXPECT_FALSE(result.serverDown);
  EXPECT_EQ(runner.commandLines(),
            (Lines{"systemctl restart pdns", "pdns_control rping", "pdns_control current-config"}));
  // Call 0 is the restart itself, which must run under the deadline meant for restarts.
  EXPECT_EQ(runner.calls().at(0).options.deadline, pdns::kRestartDeadline);
  EXPECT_EQ(log.lines(), Lines{"[pdns][reload] [systemctl restart pdns] succeeded"});
}

// `pdns_control reload` answers "Ok" and keeps the old settings.
TEST_F(RestartFixture, AReloadThatKeptTheOldSettingsIsAFailure) {
  // With systemctl missing, both restart forms are passed over without a log line, and
  // pdns_control reload is the one method tried.
  runner.missing("systemctl");
  runner.answer("pdns_control reload", exited(0, "Ok\n"));
  serverRuns(kRunningOld);
  auto result = reload();
  EXPECT_FALSE(result.applied);
  // rping was answered, so the server is up, only with the old settings.
  EXPECT_FALSE(result.serverDown);
  EXPECT_EQ(log.lines(),
            (Lines{"[pdns][reload] [pdns_control reload] failed: PowerDNS still runs primary=no (the configuration "
                   "sets yes) (output: Ok\n)",
                   "[pdns][reload] all reload methods failed; manual reload may be required"}));
}

TEST_F(RestartFixture, FallsBackInOrder) {
  // A command that exits with an error is not followed by rping; the next method is tried at once.
  // The server is questioned only after the second restart has exited with 0.
  runner.answer("systemctl restart pdns", exited(5, "Failed to restart pdns.service: Unit pdns.service not found.\n"));
  runner.answer("systemctl restart pdns.service", exited(0));
  serverRuns(kRunningEdit);
  EXPECT_TRUE(reload().applied);
  EXPECT_EQ(runner.commandLines(), (Lines{"systemctl restart pdns", "systemctl restart pdns.service",
                                          "pdns_control rping", "pdns_control current-config"}));
  EXPECT_EQ(log.lines(), (Lines{"[pdns][reload] [systemctl restart pdns] failed: exit status 5 (output: Failed to "
                                "restart pdns.service: Unit pdns.service not found.\n)",
                                "[pdns][reload] [systemctl restart pdns.service] succeeded"}));
}

TEST_F(RestartFixture, AServerThatDoesNotComeBackIsDown) {
  // systemctl has no answer set and so succeeds, but the server stays silent after both restarts.
  // pdns_control reload fails by itself and starts no wait.
  runner.answer("pdns_control rping", exited(1, "Unable to connect to remote '/run/pdns/pdns.controlsocket'\n"));
  runner.answer("pdns_control reload", exited(1, "Unable to connect to remote '/run/pdns/pdns.controlsocket'\n"));
  auto result = reload();
  EXPECT_FALSE(result.applied);
  EXPECT_TRUE(result.serverDown);
  EXPECT_EQ(log.lines(),
            (Lines{"[pdns][reload] [systemctl restart pdns] failed: PowerDNS does not answer pdns_control rping "
                   "(output: )",
                   "[pdns][reload] [systemctl restart pdns.service] failed: PowerDNS does not answer pdns_control "
                   "rping (output: )",
                   "[pdns][reload] [pdns_control reload] failed: exit status 1 (output: Unable to connect to remote "
                   "'/run/pdns/pdns.controlsocket'\n)",
                   "[pdns][reload] all reload methods failed; manual reload may be required"}));
  // Each wait for an answer is bounded.
  std::chrono::nanoseconds waited{0};
  for (auto s : clock.sleeps()) waited += s;
  // Two restarts waited. Each wait lasts at least kAnswerWait and may run over by one poll
  // interval, as the last sleep can begin just before the time is up.
  EXPECT_LE(waited, 2 * (pdns::kAnswerWait + pdns::kAnswerPoll));
  EXPECT_GE(waited, 2 * pdns::kAnswerWait);
}

TEST_F(RestartFixture, NothingToRunNothingDown) {
  runner.missing("systemctl");
  runner.missing("pdns_control");
  auto result = reload();
  EXPECT_FALSE(result.applied);
  // A failed reload alone does not mean that the server is down: no command ran, so none could
  // have stopped it.
  EXPECT_FALSE(result.serverDown);
  EXPECT_TRUE(runner.calls().empty());
  EXPECT_EQ(log.lines(), Lines{"[pdns][reload] all reload methods failed; manual reload may be required"});
}

TEST(ListedValues, OwnLineBeforeCommentedDefault) {
  const std::string config = "# allow-axfr-ips\tAllow zonetransfers only to these subnets\n"
                             "# allow-axfr-ips=127.0.0.0/8,::1\r\nalso-notify=192.0.2.9:5300\n# only-notify=\n"
                             "# also-notify=\n# description with a=b inside\n";
  EXPECT_EQ(pdns::listedValues(config), (pdns::SettingValues{{"allow-axfr-ips", "127.0.0.0/8,::1"},
                                                             {"also-notify", "192.0.2.9:5300"},
                                                             {"only-notify", ""}}));
}
