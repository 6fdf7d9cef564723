#include "cmd/service_report.h"

#include <utility>

#include "controller/diagnosis.h"
#include "metrics/exposition.h"
#include "sdnotify/sdnotify.h"

namespace vodarurer::cmd {

ServiceReport::ServiceReport(const config::Config& cfg, const BuildInfo& build)
    : build_(build), watchdogTimeout_(sdnotify::watchdogTimeout()) {
  if (!cfg.MetricsFile.empty()) metricsFile_.emplace(cfg.MetricsFile);
}

void ServiceReport::attach(controller::Client& client, agent::Agent& agent) {
  client.afterRequest = [this](const Error* failure) {
    if (failure) {
      std::string kind = controller::shortDiagnosis(*failure);
      progress_.recordControllerFailure(kind);
      failureSinceStatus_ = std::move(kind);
    }
    feedWatchdog();
  };
  // The status file says what last went wrong with the controller since it
  // was last written, so that monitoring tells a pinned key refused from a
  // controller that is down; the member goes once the requests succeed.
  agent.writeStatus = [this, write = std::move(agent.writeStatus)](const std::string& name,
                                                                   const nlohmann::json& members) {
    if (!failureSinceStatus_) return write(name, members);
    nlohmann::json withFailure = members;
    withFailure["controller_error"] = *std::exchange(failureSinceStatus_, std::nullopt);
    write(name, withFailure);
  };
  agent.watch.ready = [] { sdnotify::ready(); };
  agent.watch.ticked = [this](const status::TickSummary& tick) { ticked(tick); };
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

void ServiceReport::ticked(const status::TickSummary& tick) {
  progress_.recordTick(tick);
  sdnotify::status(progress_.summaryLine());
  feedWatchdog();
  if (metricsFile_) metricsFile_->write(metrics::render(progress_, build_.version, build_.commit));
}

}  // namespace vodarurer::cmd
