#pragma once

#include <chrono>
#include <functional>
#include <string>

namespace vodarurer::config {

// Whether a process of that exact name runs, else one whose name contains it.
bool isProcessRunning(const std::string& name);
// Whether a process of that exact name runs.
bool isProcessRunningExactly(const std::string& name);

// Which engine runs: "bind", "powerdns", or "" after the last attempt. BIND
// is tested first, so a host running both reports "bind". attempts below 1
// mean 6; a wait that is not positive means 10 s.
std::string DetectDNSServer(int attempts, std::chrono::nanoseconds wait);

// The same with the process test and the sleep replaced.
std::string detectDNSServerWith(int attempts, std::chrono::nanoseconds wait,
                                const std::function<bool(const std::string&)>& running,
                                const std::function<void(std::chrono::nanoseconds)>& sleep);

}  // namespace vodarurer::config
