#include "cmd/daemon.h"

#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <thread>

#include "agent/agent.h"
#include "controller/client.h"
#include "dns/healthcheck.h"
#include "proclock/proclock.h"
#include "support/cancel.h"
#include "support/utf8.h"

namespace vodarurer::cmd {

namespace {

constexpr const char* kLockName = "vodarurer";
constexpr const char* kUserAgentPrefix = "vodarurer/";

// Turns the first SIGINT or SIGTERM into the agent's cancellation and absorbs
// later ones until the daemon stops watching; then their default effect
// returns. Must be created before any other thread so that every thread
// inherits the blocked signals.
class StopSignalWatcher {
 public:
  explicit StopSignalWatcher(support::CancelToken& cancel) {
    sigemptyset(&signals_);
    sigaddset(&signals_, SIGINT);
    sigaddset(&signals_, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals_, nullptr);
    watcher_ = std::thread([this, &cancel] {
      for (;;) {
        int sig = 0;
        if (sigwait(&signals_, &sig) != 0) continue;
        if (stopping_) return;
        cancel.cancel();
      }
    });
  }

  ~StopSignalWatcher() {
    stopping_ = true;
    pthread_kill(watcher_.native_handle(), SIGTERM);
    watcher_.join();
    pthread_sigmask(SIG_UNBLOCK, &signals_, nullptr);
  }

 private:
  sigset_t signals_;
  std::atomic<bool> stopping_{false};
  std::thread watcher_;
};

}  // namespace

int runDaemon(const config::Config& cfg, const BuildInfo& build, std::unique_ptr<logging::LogFile> logFile) {
  support::CancelToken cancel;
  auto lock = proclock::Acquire(kLockName);
  if (!lock) logging::fatal("startup: " + lock.error().message());
  {
    StopSignalWatcher watcher(cancel);

    auto client = std::make_shared<controller::Client>(controller::NewFromConfig(cfg));
    std::string version(support::trimUnicodeSpace(build.version));
    if (!version.empty()) client->SetUserAgent(kUserAgentPrefix + version);

    agent::Agent agent(std::move(client), nullptr, {build.version, build.buildTime, build.commit}, cfg);
    agent.runHealthCheck = [](const std::vector<std::string>& slaveIPs, const config::Config& c) {
      dns::HealthReport report = dns::RunHealthCheck(slaveIPs, c);
      return agent::HealthSummary{report.Healthy, report.String()};
    };
    agent.Run(cancel);
  }
  lock->release();
  logFile.reset();
  return 0;
}

}  // namespace vodarurer::cmd
