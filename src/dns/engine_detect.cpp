#include "dns/engine_detect.h"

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

bool isProcessRunning(const support::ProcessRunner& runner, const std::string& name) {
  return isProcessRunningExactly(runner, name) || pgrep(runner, {name});
}

std::optional<EngineKind> DetectDNSServer(const support::System& system, int attempts,
                                          std::chrono::nanoseconds wait) {
  auto running = [&](const std::string& name) { return isProcessRunning(system.runner, name); };
  if (attempts < 1) attempts = 6;
  if (wait.count() <= 0) wait = std::chrono::seconds(10);
  for (int attempt = 1; attempt <= attempts; attempt++) {
    if (running("named") || running("bind")) {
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
