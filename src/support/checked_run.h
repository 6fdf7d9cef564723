#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "support/error.h"
#include "support/exec.h"
#include "support/runner.h"

// What became of a run of another program, in the one wording the program
// uses for every tool it drives.
namespace vodarurer::support {

// How a run that did not end well ended: "timed out after 20s" when its
// deadline passed, else the runner's own words ("exit status 1", "signal:
// killed", or why it could not start), which stay the cause.
Error runFailure(const CommandResult& result, std::chrono::milliseconds deadline);

// The run as a value: its output when it ended well; otherwise "<name>
// timed out after <deadline>", or "<name> failed: <how it ended>: <what it
// said, trimmed>" (the last part left out when it said nothing; what it
// said is its error output when that was captured apart and is not empty).
Result<std::string> checkedOutput(const CommandResult& result, std::string_view name,
                                  std::chrono::milliseconds deadline);

// Runs the program under the options' deadline and judges the run with
// checkedOutput under the program's name (its path's last element).
Result<std::string> runChecked(const ProcessRunner& runner, const std::string& program,
                               const std::vector<std::string>& args, const CommandOptions& options);

}  // namespace vodarurer::support
