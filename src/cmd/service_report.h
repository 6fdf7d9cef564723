#pragma once

#include <optional>

#include "agent/agent.h"
#include "cmd/buildinfo.h"
#include "config/config.h"
#include "controller/client.h"
#include "metrics/textfile.h"
#include "status/progress.h"
#include "status/status.h"
#include "support/system.h"

namespace vodarurer::cmd {

// Tells the service manager, the status file and the metrics file how the
// daemon is doing: ready once the engine is chosen, a status line, the
// status file and the metrics after every tick and every chunk of an upload
// that leaves zones to upload,
// the watchdog fed while the loop makes progress (a finished tick, an answer
// from the controller, waiting for the next tick), stopping at the end.
// Outside a systemd service only the files are written (the metrics file
// when one is configured).
class ServiceReport {
 public:
  ServiceReport(const config::Config& cfg, const BuildInfo& build, const support::System& system = {});

  // Hooks the report into the client's requests and the agent's loop; the
  // report must outlive both.
  void attach(controller::Client& client, agent::Agent& agent);
  void stopping();

 private:
  void feedWatchdog();
  void ready(const std::string& backend);
  void ticked(const status::TickSummary& tick);
  void uploading(const status::UploadCount& upload);
  // What the daemon has seen up to now, the last tick's word among it.
  void writeStatus();
  void writeMetrics();

  const BuildInfo& build_;
  support::System system_;
  std::optional<metrics::TextfileWriter> metricsFile_;
  std::optional<std::chrono::microseconds> watchdogTimeout_;
  status::Progress progress_;
  status::Writer statusFile_;
};

}  // namespace vodarurer::cmd
