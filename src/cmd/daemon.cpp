#include "cmd/daemon.h"

#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <thread>

#include "agent/agent.h"
#include "cmd/service_report.h"
#include "controller/client.h"
#include "dns/healthcheck.h"
#include "proclock/proclock.h"
#include "support/cancel.h"
#include "support/textfmt.h"
#include "support/utf8.h"

namespace vodarurer::cmd {

namespace {

constexpr const char* kUserAgentPrefix = "vodarurer/";

// Turns the first SIGINT or SIGTERM into the agent's cancellation and absorbs
// later ones until the daemon stops watching; then their default effect
// returns. SIGHUP reopens the log, after log rotation moved it away. Must be
// created before any other thread so that every thread inherits the blocked
// signals.
class SignalWatcher {
 public:
  SignalWatcher(support::CancelToken& cancel, logging::LogFile& logFile) {
    sigemptyset(&signals_);
    sigaddset(&signals_, SIGINT);
    sigaddset(&signals_, SIGTERM);
    sigaddset(&signals_, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &signals_, nullptr);
    watcher_ = std::thread([this, &cancel, &logFile] {
      for (;;) {
        int sig = 0;
        if (sigwait(&signals_, &sig) != 0) continue;
        if (stopping_) return;
        if (sig != SIGHUP) {
          cancel.cancel();
        } else if (auto st = logFile.reopen(); !st) {
          logging::write("[log] cannot reopen the log, still writing to the previous file: " +
                         support::logText(st.error().message()));
        }
      }
    });
  }

  ~SignalWatcher() {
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
  // A TLS setting that cannot be honoured stops the daemon before it holds
  // the lock: it never talks to the controller with less than was asked.
  auto built = controller::NewFromConfig(cfg);
  if (!built) logging::fatal("config: " + support::logText(built.error().message()), kConfigErrorStatus);
  auto lock = proclock::Acquire(proclock::kDaemonLockName);
  if (!lock) logging::fatal("startup: " + support::logText(lock.error().message()));
  {
    SignalWatcher watcher(cancel, *logFile);

    auto client = std::make_shared<controller::Client>(std::move(*built));
    std::string version(support::trimUnicodeSpace(build.version));
    if (!version.empty()) client->SetUserAgent(kUserAgentPrefix + version);

    ServiceReport report(cfg, build);
    agent::Agent agent(client, std::make_unique<agent::backendManager>(nullptr, cfg),
                       {build.version, build.buildTime, build.commit}, cfg);
    agent.runHealthCheck = [](const dns::SlaveList& slaves, const config::Config& c) {
      dns::HealthReport health = dns::RunHealthCheck(slaves, c);
      return agent::HealthSummary{health.Healthy, health.String()};
    };
    report.attach(*client, agent);
    agent.Run(cancel);
    report.stopping();
  }
  lock->release();
  logFile.reset();
  return 0;
}

}  // namespace vodarurer::cmd
