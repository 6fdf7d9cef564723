#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "config/config.h"
#include "dns/backend.h"
#include "support/error.h"

namespace vodarurer::agent {

using BackendPtr = std::shared_ptr<dns::Backend>;

// Chooses the DNS engine backend the agent works through: the configured
// engine first (a running BIND overrides a configured PowerDNS), then
// detection, else no backend at all (degraded mode). Re-probes the running
// engine every few minutes and switches only to a backend that builds,
// validates and passes its health check.
class backendManager {
 public:
  using DetectFn = std::function<std::string(int attempts, std::chrono::nanoseconds wait)>;
  using NewBackendFn = std::function<Result<BackendPtr>(const std::string& engine)>;
  using ValidateFn = std::function<Status(const std::string& engine, dns::Backend& backend)>;

  backendManager(BackendPtr backend, config::Config cfg);

  void Initialize();
  void MaybeReprobe();
  const std::string& ActiveEngine() const { return activeEngine; }
  const BackendPtr& Active() const { return active; }

  // Replaceable before Initialize: engine detection, backend construction
  // and validation.
  DetectFn detectFn;
  NewBackendFn newBackendFn;
  ValidateFn validateFn;

  std::int64_t reprobeEvery() const { return reprobeEveryN; }

 private:
  bool tryActivate(const std::string& engine, const std::string& reason);
  void setDegradedMode();
  Result<BackendPtr> defaultNewBackend(const std::string& engine) const;
  Status defaultValidate(const std::string& engine, dns::Backend& backend) const;

  config::Config cfg;
  BackendPtr active;
  std::string activeEngine;
  std::int64_t tickCounter = 0;
  std::int64_t reprobeEveryN = 1;
  bool degradedLogged = false;
};

}  // namespace vodarurer::agent
