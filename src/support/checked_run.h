#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "support/error.h"
#include "support/exec.h"
#include "support/runner.h"

// What became of a run of another program, as a value, in the words of the
// one who ran it: each tool's messages are those its operators and their
// scripts have always read.
namespace vodarurer::support {

// How a run that did not end well ended: "timed out after 20s" when its
// deadline passed, else the runner's own words ("exit status 1", "signal:
// killed", or why it could not start).
Error runFailure(const CommandResult& result, std::chrono::milliseconds deadline);

// How a caller words a run that did not end well.
struct RunWording {
  // The whole message when the deadline stopped the run.
  std::string timedOut;
  // The message of any other failure, from how the run ended (the runner's
  // words, which stay the error's cause) and what it said, trimmed (its
  // error output when that was captured apart and is not empty).
  std::function<std::string(std::string_view how, std::string_view said)> failed;
};

// A tool named by itself: "<tool> timed out after <deadline>", "<tool>
// failed: <how it ended>: <what it said>" (the last part left out when it
// said nothing).
RunWording toolWording(std::string_view tool, std::chrono::milliseconds deadline);

// A command line, as zone management words its tools: "command timeout:
// <program> [<args>]", "command failed: <program> [<args>]: <how it ended>:
// <what it said>".
RunWording commandWording(std::string_view program, const std::vector<std::string>& args);

// The run as a value: its output when it ended well, else the wording's
// error (a time-out keeps "timed out after <deadline>" as its cause).
Result<std::string> checkedOutput(const CommandResult& result, std::chrono::milliseconds deadline,
                                  const RunWording& wording);

// Runs the program under the options' deadline and judges the run with
// checkedOutput.
Result<std::string> runChecked(const ProcessRunner& runner, const std::string& program,
                               const std::vector<std::string>& args, const CommandOptions& options,
                               const RunWording& wording);

}  // namespace vodarurer::support
