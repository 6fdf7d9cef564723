#include "cmd/service_report.h"

#include "agent/interval.h"
#include "controller/diagnosis.h"
#include "metrics/exposition.h"
#include "metrics/propagation.h"
#include "sdnotify/sdnotify.h"
#include "status/document.h"

namespace vodarurer::cmd {

ServiceReport::ServiceReport(const config::Config& cfg, const BuildInfo& build, const support::System& system)
    : build_(build),
      system_(system),
      watchdogTimeout_(sdnotify::watchdogTimeout()),
      progress_{.version = build.version, .startedAt = system.wallClock.now(), .interval = agent::tickInterval(cfg)},
      statusFile_(status::kStatusDir, system) {
  if (!cfg.MetricsFile.empty()) metricsFile_.emplace(cfg.MetricsFile);
}

void ServiceReport::attach(controller::Client& client, agent::Agent& agent) {
  client.afterRequest = [this](const Error* failure) {
    if (failure) {
      progress_.recordControllerFailure(controller::shortDiagnosis(*failure), system_.wallClock.now());
    }
    feedWatchdog();
  };
  agent.watch.ready = [this](const std::string& backend) { ready(backend); };
  agent.watch.ticked = [this](const status::TickSummary& tick) { ticked(tick); };
  agent.watch.uploading = [this](const status::UploadCount& upload) { uploading(upload); };
  if (watchdogTimeout_) {
    // Half the time-out, as the service manager recommends, so that one
    // late wake-up does not trip it.
    agent.watch.waiting = [this] { feedWatchdog(); };
    agent.watch.waitingEvery = *watchdogTimeout_ / 2;
  }
}

void ServiceReport::stopping() { sdnotify::stopping(); }

void ServiceReport::feedWatchdog() {
  if (watchdogTimeout_) sdnotify::watchdog();
}

// The first tick is an interval away: the files say at once that this
// process runs, and a status file a previous daemon left names it no more.
void ServiceReport::ready(const std::string& backend) {
  progress_.engine = backend;
  sdnotify::ready();
  writeStatus();
  writeMetrics();
}

void ServiceReport::ticked(const status::TickSummary& tick) {
  progress_.recordTick(tick);
  sdnotify::status(progress_.summaryLine());
  feedWatchdog();
  writeMetrics();
  writeStatus();
}

void ServiceReport::uploading(const status::UploadCount& upload) {
  // The end of an upload is told with the tick's: a small upload, all of it
  // taken at once, says nothing in between.
  if (upload.done == upload.total) return;
  progress_.recordUpload(upload);
  sdnotify::status(progress_.summaryLine());
  writeStatus();
  writeMetrics();
}

void ServiceReport::writeStatus() { statusFile_.write(status::kDaemonStatusName, status::statusDocument(progress_)); }

void ServiceReport::writeMetrics() {
  if (!metricsFile_) return;
  std::string text = metrics::render(progress_, build_.version, build_.commit);
  const auto& tick = progress_.lastTick;
  if (tick && tick->propagation) text += metrics::renderPropagation(*tick->propagation);
  metricsFile_->write(text);
}

}  // namespace vodarurer::cmd
