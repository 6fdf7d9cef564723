/*
 * Looks for each engine's exact process name, round by round, and returns at the first hit;
 * lookups go through the given system's runner and pauses through its clock.
 */
#include "dns/engine_detect.h"

#include "dns/process_table.h"
#include "logging/logging.h"
#include "support/textfmt.h"

namespace vodarurer::dns {

std::optional<EngineKind> DetectDNSServer(const support::System& system, int attempts,
                                          std::chrono::nanoseconds wait) {
  auto running = [&](EngineKind kind) { return isProcessRunningExactly(system.runner, engineProcessName(kind)); };
  if (attempts < 1) attempts = 6;
  // The health check passes one attempt and a zero wait: the wait becomes 10 s here but is not
  // slept.
  if (wait.count() <= 0) wait = std::chrono::seconds(10);
  for (int attempt = 1; attempt <= attempts; attempt++) {
    if (running(EngineKind::bind)) {
      logging::write("[autodetect] BIND/named server detected running.");
      return EngineKind::bind;
    }
    if (running(EngineKind::powerdns)) {
      logging::write("[autodetect] PowerDNS server detected running.");
      return EngineKind::powerdns;
    }
    // No pause follows the last attempt: 6 attempts at 10 s sleep five times, 50 s.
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
