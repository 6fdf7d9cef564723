#pragma once

#include <optional>

#include "agent/agent.h"
#include "cmd/buildinfo.h"
#include "config/config.h"
#include "controller/client.h"
#include "metrics/textfile.h"
#include "status/progress.h"

namespace vodarurer::cmd {

// Tells the service manager and the metrics file how the daemon is doing:
// ready once the engine is chosen, a status line and the metrics after every
// tick, the watchdog fed while the loop makes progress (a finished tick, an
// answer from the controller, waiting for the next tick), stopping at the
// end; the status file also carries the last controller failure since it
// was last written. Outside a systemd service only the metrics file is
// written, when one is configured.
class ServiceReport {
 public:
  ServiceReport(const config::Config& cfg, const BuildInfo& build);

  // Hooks the report into the client's requests and the agent's loop; the
  // report must outlive both.
  void attach(controller::Client& client, agent::Agent& agent);
  void stopping();

 private:
  void feedWatchdog();
  void ticked(const status::TickSummary& tick);

  const BuildInfo& build_;
  std::optional<metrics::TextfileWriter> metricsFile_;
  std::optional<std::chrono::microseconds> watchdogTimeout_;
  status::Progress progress_;
  // The short diagnosis of the last failed controller request since the
  // status file was last written.
  std::optional<std::string> failureSinceStatus_;
};

}  // namespace vodarurer::cmd
