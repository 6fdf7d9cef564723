#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "support/error.h"
#include "support/runner.h"

namespace vodarurer::dns::manage {

// How long BIND's tools may run for zone management.
inline constexpr std::chrono::milliseconds kCommandDeadline{20000};

// Runs the program directly with standard output and error combined,
// killed at the deadline. Gives the output; a failure carries the command
// line and the tool's own words, so the administrator sees why.
Result<std::string> runCmd(const support::ProcessRunner& runner, const std::string& program,
                           const std::vector<std::string>& args,
                           std::chrono::milliseconds deadline = kCommandDeadline);

}  // namespace vodarurer::dns::manage
