#pragma once

#include <chrono>
#include <string>

#include "support/runner.h"
#include "support/system.h"

namespace vodarurer::config {

// Whether a process of that exact name runs, else one whose name contains it.
bool isProcessRunning(const support::ProcessRunner& runner, const std::string& name);
// Whether a process of that exact name runs.
bool isProcessRunningExactly(const support::ProcessRunner& runner, const std::string& name);

// Which engine runs: "bind", "powerdns", or "" after the last attempt. BIND
// is tested first, so a host running both reports "bind". attempts below 1
// mean 6; a wait that is not positive means 10 s.
std::string DetectDNSServer(const support::System& system, int attempts, std::chrono::nanoseconds wait);

}  // namespace vodarurer::config
