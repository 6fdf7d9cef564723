/*
 * Checks the wrapper that runs an external tool and turns its outcome into either the output or
 * one error message. A fake runner holds a prepared answer for each command line and records the
 * calls, so no real tool is started.
 */
#include "support/checked_run.h"

#include <gtest/gtest.h>

#include "testutil/fake_runner.h"

using namespace vodarurer;
using namespace vodarurer::testutil;
using namespace std::chrono_literals;

// Every tool the program drives fails in the same words: its name, how it
// ended, and what it said.
TEST(RunChecked, OutcomesCarryTheToolAndItsWords) {
  FakeRunner runner;
  runner.answer("named-checkzone ok.test /z", exited(0, "zone ok.test/IN: loaded serial 1\nOK\n"));
  runner.answer("named-checkzone bad.test /z", exited(1, "  /z:3: unknown RR type 'SOAX'\n"));
  runner.answer("rndc reconfig", timedOut("half"));
  // The two streams are kept apart in this answer. The message must quote the error stream, and
  // "$ORIGIN ." must not appear in it.
  support::CommandResult apart = exited(1, "$ORIGIN .\n");
  apart.errors = "Zone 'gone.test' not found!\n";
  runner.answer("pdnsutil list-zone gone.test", apart);
  runner.missing("named-checkconf");
  const support::CommandOptions options{.deadline = 20s};

  EXPECT_EQ(*support::runChecked(runner, "named-checkzone", {"ok.test", "/z"}, options),
            "zone ok.test/IN: loaded serial 1\nOK\n");
  // Blanks and the newline around the tool's words are trimmed before they join the message.
  EXPECT_EQ(support::runChecked(runner, "named-checkzone", {"bad.test", "/z"}, options).error().message(),
            "named-checkzone failed: exit status 1: /z:3: unknown RR type 'SOAX'");
  // Apart, the error output is what the tool said.
  EXPECT_EQ(support::runChecked(runner, "pdnsutil", {"list-zone", "gone.test"}, options).error().message(),
            "pdnsutil failed: exit status 1: Zone 'gone.test' not found!");
  auto slow = support::runChecked(runner, "/usr/sbin/rndc", {"reconfig"}, options);
  EXPECT_EQ(slow.error().message(), "rndc timed out after 20s");
  // The original error stays reachable as the cause, without the tool's name in front.
  ASSERT_NE(slow.error().cause(), nullptr);
  EXPECT_EQ(slow.error().cause()->message(), "timed out after 20s");
  EXPECT_EQ(support::runChecked(runner, "named-checkconf", {}, options).error().message(),
            "named-checkconf failed: exec: \"named-checkconf\": executable file not found in $PATH");
  // The deadline has to reach the runner unchanged, or a hanging tool would not be stopped in
  // time.
  for (const auto& call : runner.calls()) EXPECT_EQ(call.options.deadline, 20s);
}
