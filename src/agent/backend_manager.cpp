#include "agent/backend_manager.h"

#include <sys/stat.h>

#include <cerrno>

#include <fmt/format.h>

#include "config/engine_detect.h"
#include "dns/backend_factory.h"
#include "dns/compat.h"
#include "logging/logging.h"
#include "support/textfmt.h"
#include "support/utf8.h"

namespace vodarurer::agent {

namespace {
constexpr std::int64_t kReprobeSeconds = 300;
constexpr std::int64_t kFallbackIntervalSeconds = 30;
}  // namespace

backendManager::backendManager(BackendPtr backend, config::Config c) : cfg(std::move(c)), active(std::move(backend)) {
  if (active) activeEngine = dns::CanonicalType(active->Name());
  std::int64_t interval = cfg.Interval < 1 ? kFallbackIntervalSeconds : cfg.Interval;
  reprobeEveryN = std::max<std::int64_t>(1, kReprobeSeconds / interval);
  detectFn = config::DetectDNSServer;
  newBackendFn = [this](const std::string& engine) { return defaultNewBackend(engine); };
  validateFn = [this](const std::string& engine, dns::Backend& b) { return defaultValidate(engine, b); };
}

Result<BackendPtr> backendManager::defaultNewBackend(const std::string& engine) const {
  return dns::NewBackend(engine, cfg);
}

Status backendManager::defaultValidate(const std::string& engine, dns::Backend& backend) const {
  const std::string kind = dns::CanonicalType(engine);
  if (kind == "bind") {
    if (support::trimUnicodeSpace(cfg.NamedConfPath).empty()) return fail("named_conf_path is empty");
    struct stat st {};
    if (::stat(cfg.NamedConfPath.c_str(), &st) != 0) {
      return failWrap(fmt::format("named conf not readable at {}", cfg.NamedConfPath),
                      Error::fromErrno("stat " + cfg.NamedConfPath, errno));
    }
    backend.ListLocalZones();
    return {};
  }
  if (kind == "powerdns") {
    if (!support::trimUnicodeSpace(cfg.PDNSUtilPath).empty()) {
      struct stat st {};
      if (::stat(cfg.PDNSUtilPath.c_str(), &st) != 0) {
        logging::print("[dns-manager] warning: configured pdnsutil path {} is not currently usable: {}",
                       support::quote(cfg.PDNSUtilPath), Error::fromErrno("stat " + cfg.PDNSUtilPath, errno).message());
      }
    }
    backend.ListLocalZones();
    return {};
  }
  return fail(fmt::format("unknown engine {}", support::quote(engine)));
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
  active = *built;
  activeEngine = engine;
  degradedLogged = false;
  logging::print("[dns-manager] backend active={} via {}\n", support::quote(engine), reason);
  return true;
}

void backendManager::setDegradedMode() {
  active.reset();
  activeEngine.clear();
  if (!degradedLogged) {
    logging::write("[dns-manager] degraded mode: no backend selected (will retry on periodic detect)");
    degradedLogged = true;
  }
}

void backendManager::Initialize() {
  const std::string configured = dns::CanonicalType(cfg.DNSServer);
  if (!configured.empty()) {
    if (configured == "powerdns") {
      std::string detected = dns::CanonicalType(detectFn(1, std::chrono::nanoseconds(0)));
      if (detected == "bind") {
        logging::print(
            "[dns-manager] configured engine={} but detected running engine={}; preferring autodetected bind",
            support::quote(configured), support::quote(detected));
        if (tryActivate("bind", "autodetect-override")) return;
        logging::print("[dns-manager] autodetect override to {} failed; continuing with configured engine fallback",
                       support::quote("bind"));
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
  tickCounter++;
  if (tickCounter % reprobeEveryN != 0) return;
  std::string detected = dns::CanonicalType(detectFn(1, std::chrono::nanoseconds(0)));
  if (detected.empty()) {
    logging::write("[dns-manager] periodic detect: no engine detected; keeping current backend");
    return;
  }
  if (detected == activeEngine) {
    logging::print("[dns-manager] periodic detect: engine unchanged ({})\n", detected);
    return;
  }
  logging::print("[dns-manager] periodic detect: engine changed detected={} active={}\n", support::quote(detected),
                 support::quote(activeEngine));
  if (tryActivate(detected, "periodic-switch")) {
    logging::print("[dns-manager] switched backend to {}\n", support::quote(detected));
  } else {
    logging::print("[dns-manager] switch to {} rejected by guardrails; keeping active={}\n", support::quote(detected),
                   support::quote(activeEngine));
  }
}

}  // namespace vodarurer::agent
