#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "testutil/daemon_harness.h"

namespace vodarurer::testing {

// What `vodarurer dns zones propagation` printed, its log lines apart.
struct Printed {
  int exitCode = -1;
  std::vector<std::string> lines;   // standard output: the results alone
  std::vector<std::string> logged;  // standard error's log lines, without their time prefix
  std::chrono::steady_clock::duration took{};
};

// The command with these arguments, run with the harness's configuration in
// the daemon's surroundings.
Printed runPropagationCommand(const testutil::DaemonHarness& harness, const std::string& args);

}  // namespace vodarurer::testing
