/*
 * Checks that reloading BIND tries a fixed series of commands until one succeeds: rndc reconfig,
 * rndc reload, then systemctl reload for named and for bind9. A fake runner supplies the outcomes
 * and records the calls, and the log is compared line by line.
 */
#include "dns/bind/reload.h"

#include <gtest/gtest.h>

#include "logging/logging.h"
#include "testutil/fake_runner.h"

namespace bind = vodarurer::dns::bind;
using vodarurer::testutil::exited;
using vodarurer::testutil::FakeRunner;
using vodarurer::testutil::timedOut;
using Lines = std::vector<std::string>;

TEST(ReloadBind, FirstWorkingMethodWins) {
  FakeRunner runner;
  runner.answer("rndc reconfig", exited(0, "server reload successful\n"));
  vodarurer::logging::Capture log;
  EXPECT_TRUE(bind::reloadBind(runner));
  EXPECT_EQ(runner.commandLines(), Lines{"rndc reconfig"});
  // The bare name is resolved to a full path before the call, although the log and the recorded
  // command line show the short name.
  EXPECT_EQ(runner.calls().at(0).program, "/usr/sbin/rndc");
  EXPECT_EQ(runner.calls().at(0).options.deadline, bind::kReloadDeadline);
  EXPECT_EQ(log.lines(), (Lines{"[bind][reload] [rndc reconfig] succeeded",
                                "[bind][reload] output: server reload successful"}));
}

// An error exit and a timeout both lead on to the next method. No answer is set for bind9, and the
// runner's default counts as success with no output, so no output line follows.
TEST(ReloadBind, FallsBackInOrder) {
  FakeRunner runner;
  runner.answer("rndc reconfig", exited(1, "rndc: connect failed\n"));
  runner.answer("rndc reload", timedOut());
  runner.answer("systemctl reload named", exited(1, "Unit named.service not found."));
  vodarurer::logging::Capture log;
  EXPECT_TRUE(bind::reloadBind(runner));
  EXPECT_EQ(runner.commandLines(),
            (Lines{"rndc reconfig", "rndc reload", "systemctl reload named", "systemctl reload bind9"}));
  EXPECT_EQ(log.lines(), (Lines{"[bind][reload] [rndc reconfig] failed: exit status 1 (output: rndc: connect failed\n)",
                                "[bind][reload] [rndc reload] failed: timed out after 1m0s (output: )",
                                "[bind][reload] [systemctl reload named] failed: exit status 1 (output: Unit "
                                "named.service not found.)",
                                "[bind][reload] [systemctl reload bind9] succeeded"}));
}

TEST(ReloadBind, NothingInstalled) {
  FakeRunner runner;
  runner.missing("rndc");
  runner.missing("systemctl");
  vodarurer::logging::Capture log;
  EXPECT_FALSE(bind::reloadBind(runner));
  // A tool that is not installed is never started and gets no failure line of its own, just the
  // closing message.
  EXPECT_TRUE(runner.calls().empty());
  EXPECT_EQ(log.lines(), Lines{"[bind][reload] all reload methods failed; manual reload may be required"});
}
