#include "support/checked_run.h"

#include <gtest/gtest.h>

#include "testutil/fake_runner.h"

using namespace vodarurer;
using namespace vodarurer::testutil;
using namespace std::chrono_literals;

namespace {

struct RunCase {
  std::string program;
  std::vector<std::string> args;
  std::string tool, command;  // the message in each wording; empty when the run ends well
};

}  // namespace

// One way to judge a run, two wordings: a tool named by itself, and zone
// management's command line. Both tell how it ended and what it said.
TEST(RunChecked, OutcomesInTheWordingOfTheirCaller) {
  FakeRunner runner;
  runner.answer("named-checkzone ok.test /z", exited(0, "zone ok.test/IN: loaded serial 1\nOK\n"));
  runner.answer("named-checkzone bad.test /z", exited(1, "  /z:3: unknown RR type 'SOAX'\n"));
  runner.answer("rndc frobnicate", exited(1, ""));
  runner.answer("rndc reconfig", timedOut("half"));
  support::CommandResult apart = exited(1, "$ORIGIN .\n");
  apart.errors = "Zone 'gone.test' not found!\n";
  runner.answer("pdnsutil list-zone gone.test", apart);
  runner.missing("named-checkconf");
  const support::CommandOptions options{.deadline = 20s};

  const std::vector<RunCase> cases = {
      {"named-checkzone", {"bad.test", "/z"}, "named-checkzone failed: exit status 1: /z:3: unknown RR type 'SOAX'",
       "command failed: named-checkzone [bad.test /z]: exit status 1: /z:3: unknown RR type 'SOAX'"},
      // Apart, the error output is what the tool said.
      {"pdnsutil", {"list-zone", "gone.test"}, "pdnsutil failed: exit status 1: Zone 'gone.test' not found!",
       "command failed: pdnsutil [list-zone gone.test]: exit status 1: Zone 'gone.test' not found!"},
      {"/usr/sbin/rndc", {"frobnicate"}, "rndc failed: exit status 1",
       "command failed: /usr/sbin/rndc [frobnicate]: exit status 1: "},
      {"/usr/sbin/rndc", {"reconfig"}, "rndc timed out after 20s", "command timeout: /usr/sbin/rndc [reconfig]"},
      {"named-checkconf", {}, "named-checkconf failed: exec: \"named-checkconf\": executable file not found in $PATH",
       "command failed: named-checkconf []: exec: \"named-checkconf\": executable file not found in $PATH: "},
  };
  for (const auto& c : cases) {
    const std::string tool = c.program.substr(c.program.rfind('/') + 1);
    auto asTool = support::runChecked(runner, c.program, c.args, options, support::toolWording(tool, 20s));
    auto asCommand =
        support::runChecked(runner, c.program, c.args, options, support::commandWording(c.program, c.args));
    ASSERT_FALSE(asTool.has_value()) << c.command;
    EXPECT_EQ(asTool.error().message(), c.tool);
    EXPECT_EQ(asCommand.error().message(), c.command);
    // How it ended stays the cause, for callers that ask "was it a time-out".
    ASSERT_NE(asCommand.error().cause(), nullptr);
    const auto ended = runner.run(c.program, c.args, options);
    EXPECT_EQ(asCommand.error().cause()->message(), support::runFailure(ended, 20s).message());
  }
  EXPECT_EQ(*support::runChecked(runner, "named-checkzone", {"ok.test", "/z"}, options,
                                 support::commandWording("named-checkzone", {"ok.test", "/z"})),
            "zone ok.test/IN: loaded serial 1\nOK\n");
}
