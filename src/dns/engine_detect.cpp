#include "dns/engine_detect.h"

#include <algorithm>
#include <charconv>

#include "logging/logging.h"
#include "support/textfmt.h"

namespace vodarurer::dns {

namespace {
// pgrep answers at once; the bound only guards the daemon's loop against a
// process table that cannot be read.
constexpr std::chrono::seconds kPgrepDeadline{30};

bool pgrep(const support::ProcessRunner& runner, const std::vector<std::string>& args) {
  return runner.run("pgrep", args, {.deadline = kPgrepDeadline, .capture = support::Capture::stdoutOnly}).ok();
}
}  // namespace

bool isProcessRunningExactly(const support::ProcessRunner& runner, const std::string& name) {
  return pgrep(runner, {"-x", name});
}

std::vector<int> runningProcessIds(const support::ProcessRunner& runner, const std::string& name) {
  auto found = runner.run("pgrep", {"-x", name}, {.deadline = kPgrepDeadline, .capture = support::Capture::stdoutOnly});
  std::vector<int> pids;
  if (!found.ok()) return pids;
  const char* at = found.output.data();
  const char* end = at + found.output.size();
  while (at < end) {
    int pid = 0;
    const auto [next, ec] = std::from_chars(at, end, pid);
    if (ec == std::errc() && pid > 0) pids.push_back(pid);
    at = ec == std::errc() ? next : at + 1;
  }
  std::sort(pids.begin(), pids.end());
  return pids;
}

std::optional<EngineKind> DetectDNSServer(const support::System& system, int attempts,
                                          std::chrono::nanoseconds wait) {
  auto running = [&](const std::string& name) { return isProcessRunningExactly(system.runner, name); };
  if (attempts < 1) attempts = 6;
  if (wait.count() <= 0) wait = std::chrono::seconds(10);
  for (int attempt = 1; attempt <= attempts; attempt++) {
    if (running("named")) {
      logging::write("[autodetect] BIND/named server detected running.");
      return EngineKind::bind;
    }
    if (running("pdns_server")) {
      logging::write("[autodetect] PowerDNS server detected running.");
      return EngineKind::powerdns;
    }
    if (attempt < attempts) {
      logging::print("[autodetect] DNS server not yet running (attempt {}/{}), retrying in {}...\n", attempt, attempts,
                     support::formatDuration(wait));
      system.clock.sleepFor(wait);
    }
  }
  logging::print("[autodetect] Could not detect DNS server after {} attempts. Set DNS_SERVER_TYPE in config.\n",
                 attempts);
  return std::nullopt;
}

}  // namespace vodarurer::dns
