#include "cmd/service_report.h"

#include "agent/interval.h"
#include "controller/diagnosis.h"
#include "metrics/exposition.h"
#include "sdnotify/sdnotify.h"
#include "status/status.h"

namespace vodarurer::cmd {

ServiceReport::ServiceReport(const config::Config& cfg, const BuildInfo& build)
    : build_(build), watchdogTimeout_(sdnotify::watchdogTimeout()) {
  if (!cfg.MetricsFile.empty()) metricsFile_.emplace(cfg.MetricsFile);
  progress_.startedAt = std::chrono::system_clock::now();
  progress_.interval = agent::tickInterval(cfg);
}

void ServiceReport::attach(controller::Client& client, agent::Agent& agent) {
  client.afterRequest = [this](const Error* failure) {
    if (failure) {
      progress_.recordControllerFailure(controller::shortDiagnosis(*failure), std::chrono::system_clock::now());
    }
    feedWatchdog();
  };
  agent.writeStatus = [this](const std::string&, const nlohmann::json& members) {
    tickMembers_ = members;
    writeStatus();
  };
  agent.watch.ready = [this] { ready(); };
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
void ServiceReport::ready() {
  sdnotify::ready();
  tickMembers_ = {{"version", build_.version}};
  writeStatus();
  writeMetrics();
}

void ServiceReport::ticked(const status::TickSummary& tick) {
  progress_.recordTick(tick);
  sdnotify::status(progress_.summaryLine());
  feedWatchdog();
  writeMetrics();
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

void ServiceReport::writeStatus() {
  nlohmann::json members = tickMembers_;
  members.update(progress_.statusMembers());
  status::Write(status::kDaemonStatusName, members);
}

void ServiceReport::writeMetrics() {
  if (metricsFile_) metricsFile_->write(metrics::render(progress_, build_.version, build_.commit));
}

}  // namespace vodarurer::cmd
