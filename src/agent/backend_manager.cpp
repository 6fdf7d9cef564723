#include "agent/backend_manager.h"

#include <fmt/format.h>

#include "config/engine_detect.h"
#include "dns/engine_factory.h"
#include "dns/engine_kind.h"
#include "logging/logging.h"
#include "support/textfmt.h"

namespace vodarurer::agent {

namespace {
constexpr std::int64_t kReprobeSeconds = 300;
constexpr std::int64_t kFallbackIntervalSeconds = 30;
}  // namespace

backendManager::backendManager(BackendPtr backend, config::Config c, const support::System& system)
    : cfg_(std::move(c)), active_(std::move(backend)) {
  if (active_) activeEngine_ = dns::engineName(active_->Kind());
  std::int64_t interval = cfg_.Interval < 1 ? kFallbackIntervalSeconds : cfg_.Interval;
  reprobeEveryN_ = std::max<std::int64_t>(1, kReprobeSeconds / interval);
  detectFn = [system](int attempts, std::chrono::nanoseconds wait) {
    return config::DetectDNSServer(system, attempts, wait);
  };
  newBackendFn = [this, system](const std::string& engine) { return dns::NewEngine(engine, cfg_, system); };
  validateFn = [](const std::string&, dns::Engine& engine) { return engine.Validate(); };
}

bool backendManager::tryActivate(const std::string& engine, const std::string& reason) {
  auto built = newBackendFn(engine);
  if (!built) {
    logging::print("[dns-manager] {} backend build failed for {}: {}\n", reason, support::quote(engine),
                   built.error().message());
    return false;
  }
  if (auto st = validateFn(engine, **built); !st) {
    logging::print("[dns-manager] {} backend validation failed for {}: {}\n", reason, support::quote(engine),
                   st.error().message());
    return false;
  }
  if (auto st = (*built)->HealthCheck(); !st) {
    logging::print("[dns-manager] {} backend health check failed for {}: {}\n", reason, support::quote(engine),
                   st.error().message());
    return false;
  }
  active_ = *built;
  activeEngine_ = engine;
  degradedLogged_ = false;
  logging::print("[dns-manager] backend active={} via {}\n", support::quote(engine), reason);
  return true;
}

void backendManager::setDegradedMode() {
  active_.reset();
  activeEngine_.clear();
  if (!degradedLogged_) {
    logging::write("[dns-manager] degraded mode: no backend selected (will retry on periodic detect)");
    degradedLogged_ = true;
  }
}

void backendManager::Initialize() {
  const std::string configured = dns::CanonicalType(cfg_.DNSServer);
  if (!configured.empty()) {
    if (dns::parseEngineKind(configured) == dns::EngineKind::powerdns) {
      const std::string detected = dns::CanonicalType(detectFn(1, std::chrono::nanoseconds(0)));
      if (dns::parseEngineKind(detected) == dns::EngineKind::bind) {
        logging::print(
            "[dns-manager] configured engine={} but detected running engine={}; preferring autodetected bind",
            support::quote(configured), support::quote(detected));
        if (tryActivate(detected, "autodetect-override")) return;
        logging::print("[dns-manager] autodetect override to {} failed; continuing with configured engine fallback",
                       support::quote(detected));
      }
    }
    logging::print("[dns-manager] configured engine={} (preferred)\n", support::quote(configured));
    if (tryActivate(configured, "configured")) return;
    logging::print("[dns-manager] configured engine {} failed validation; trying autodetect fallback\n",
                   support::quote(configured));
  } else {
    logging::write("[dns-manager] configured engine is empty/unknown; trying autodetect");
  }

  std::string detected = dns::CanonicalType(detectFn(3, std::chrono::seconds(2)));
  if (!detected.empty()) {
    logging::print("[dns-manager] autodetected engine={}\n", support::quote(detected));
    if (tryActivate(detected, "autodetect")) return;
    logging::print("[dns-manager] autodetected engine {} failed validation; entering degraded no-backend mode\n",
                   support::quote(detected));
  } else {
    logging::write("[dns-manager] autodetect could not determine DNS engine; entering degraded no-backend mode");
  }
  setDegradedMode();
}

void backendManager::MaybeReprobe() {
  tickCounter_++;
  if (tickCounter_ % reprobeEveryN_ != 0) return;
  std::string detected = dns::CanonicalType(detectFn(1, std::chrono::nanoseconds(0)));
  if (detected.empty()) {
    logging::write("[dns-manager] periodic detect: no engine detected; keeping current backend");
    return;
  }
  if (detected == activeEngine_) {
    logging::print("[dns-manager] periodic detect: engine unchanged ({})\n", detected);
    return;
  }
  logging::print("[dns-manager] periodic detect: engine changed detected={} active={}\n", support::quote(detected),
                 support::quote(activeEngine_));
  if (tryActivate(detected, "periodic-switch")) {
    logging::print("[dns-manager] switched backend to {}\n", support::quote(detected));
  } else {
    logging::print("[dns-manager] switch to {} rejected by guardrails; keeping active={}\n", support::quote(detected),
                   support::quote(activeEngine_));
  }
}

}  // namespace vodarurer::agent
