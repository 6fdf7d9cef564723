#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "config/config.h"
#include "dns/engine.h"
#include "support/error.h"
#include "support/system.h"

namespace vodarurer::agent {

using BackendPtr = dns::EnginePtr;

// Chooses the DNS engine the agent works through: the configured engine
// first (a running BIND overrides a configured PowerDNS), then detection,
// else no engine at all (degraded mode). Re-probes the running engine every
// few minutes and switches only to an engine that builds, validates and
// passes its health check.
class backendManager {
 public:
  using DetectFn = std::function<std::optional<dns::EngineKind>(int attempts, std::chrono::nanoseconds wait)>;
  using NewBackendFn = std::function<BackendPtr(dns::EngineKind engine)>;
  using ValidateFn = std::function<Status(dns::EngineKind engine, dns::Engine& backend)>;

  backendManager(BackendPtr backend, config::Config cfg, const support::System& system = {});

  void Initialize();
  void MaybeReprobe();
  // "bind", "powerdns", or empty when no engine is active.
  std::string ActiveEngine() const;
  const BackendPtr& Active() const { return active_; }

  // Replaceable before Initialize: engine detection, engine construction
  // and validation.
  DetectFn detectFn;
  NewBackendFn newBackendFn;
  ValidateFn validateFn;

 private:
  bool tryActivate(dns::EngineKind engine, const std::string& reason);
  void setDegradedMode();

  config::Config cfg_;
  BackendPtr active_;
  std::optional<dns::EngineKind> activeEngine_;
  std::int64_t tickCounter_ = 0;
  std::int64_t reprobeEveryN_ = 1;
  bool degradedLogged_ = false;
};

}  // namespace vodarurer::agent
