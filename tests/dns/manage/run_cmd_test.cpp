/*
 * Runs tools through a scripted runner and checks how each outcome becomes a result: output on
 * success, otherwise an error naming the command, its arguments and the reason.
 */
#include "dns/manage/run_cmd.h"

#include <gtest/gtest.h>

#include "testutil/fake_runner.h"

namespace manage = vodarurer::dns::manage;
using namespace vodarurer::testutil;

TEST(RunCmd, OutcomesCarryTheCommandAndTheToolsWords) {
  FakeRunner runner;
  runner.answer("named-checkzone ok.test /z", exited(0, "zone ok.test/IN: loaded serial 1\nOK\n"));
  runner.answer("named-checkzone bad.test /z", exited(1, "  /z:3: unknown RR type 'SOAX'\n"));
  runner.answer("rndc reconfig", timedOut());
  runner.missing("named-checkconf");

  // Success hands the output back untouched, final line feed included, while the failure below
  // trims the tool's words before appending them.
  EXPECT_EQ(*manage::runCmd(runner, "named-checkzone", {"ok.test", "/z"}), "zone ok.test/IN: loaded serial 1\nOK\n");
  EXPECT_EQ(manage::runCmd(runner, "named-checkzone", {"bad.test", "/z"}).error().message(),
            "command failed: named-checkzone [bad.test /z]: exit status 1: /z:3: unknown RR type 'SOAX'");
  // The scripted answer is keyed by the bare name rndc, but the message keeps the path as given.
  EXPECT_EQ(manage::runCmd(runner, "/usr/sbin/rndc", {"reconfig"}).error().message(),
            "command timeout: /usr/sbin/rndc [reconfig]");
  // Nothing was run, so there is no output and the message ends after its last colon.
  EXPECT_EQ(manage::runCmd(runner, "named-checkconf", {}).error().message(),
            "command failed: named-checkconf []: exec: \"named-checkconf\": executable file not found in $PATH: ");
  for (const auto& call : runner.calls()) {
    EXPECT_EQ(call.options.deadline, std::chrono::seconds(20));
    EXPECT_EQ(call.options.capture, vodarurer::support::Capture::combined);
  }
}
