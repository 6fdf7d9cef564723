/*
 * Finds out which DNS server runs on this machine by asking pgrep for known process names, again
 * and again until one is found or the attempts run out. DetectDNSServer supplies the real process
 * check and sleep to detectDNSServerWith, which holds the loop and takes both as parameters, so it
 * can run without processes or delays.
 */
#include "config/engine_detect.h"

#include <thread>

#include "logging/logging.h"
#include "support/exec.h"
#include "support/textfmt.h"

namespace vodarurer::config {

namespace {
// pgrep answers at once; the bound only guards the daemon's loop against a
// process table that cannot be read.
constexpr std::chrono::seconds kPgrepDeadline{30};

// A pgrep run that does not succeed counts as "not running", whatever the cause.
bool pgrep(const std::vector<std::string>& args) {
  return support::runCommand("pgrep", args, {.deadline = kPgrepDeadline, .capture = support::Capture::stdoutOnly}).ok();
}
}  // namespace

bool isProcessRunningExactly(const std::string& name) { return pgrep({"-x", name}); }

// Without -x, pgrep takes the name as a pattern that may match part of a process name.
bool isProcessRunning(const std::string& name) { return isProcessRunningExactly(name) || pgrep({name}); }

std::string detectDNSServerWith(int attempts, std::chrono::nanoseconds wait,
                                const std::function<bool(const std::string&)>& running,
                                const std::function<void(std::chrono::nanoseconds)>& sleep) {
  // Zero or negative arguments select the defaults: 6 attempts 10 seconds apart, so about 50
  // seconds of waiting.
  if (attempts < 1) attempts = 6;
  if (wait.count() <= 0) wait = std::chrono::seconds(10);
  for (int attempt = 1; attempt <= attempts; attempt++) {
    // BIND is checked first and wins when both servers run.
    if (running("named") || running("bind")) {
      logging::write("[autodetect] BIND/named server detected running.");
      return "bind";
    }
    if (running("pdns_server")) {
      logging::write("[autodetect] PowerDNS server detected running.");
      return "powerdns";
    }
    // No wait follows the last attempt, as nothing would be checked after it.
    if (attempt < attempts) {
      logging::print("[autodetect] DNS server not yet running (attempt {}/{}), retrying in {}...\n", attempt, attempts,
                     support::formatDuration(wait));
      sleep(wait);
    }
  }
  logging::print("[autodetect] Could not detect DNS server after {} attempts. Set DNS_SERVER_TYPE in config.\n",
                 attempts);
  return "";
}

std::string DetectDNSServer(int attempts, std::chrono::nanoseconds wait) {
  return detectDNSServerWith(attempts, wait, isProcessRunning,
                             [](std::chrono::nanoseconds d) { std::this_thread::sleep_for(d); });
}

}  // namespace vodarurer::config
