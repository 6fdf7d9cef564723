/*
 * Builds DNS engines, checks them and holds the one in use. Initialize settles the starting
 * choice, and MaybeReprobe, called over and over, detects again at every Nth call. Both go through
 * tryActivate, which replaces active_ and activeEngine_ together and only after both checks
 * passed. A rejected candidate therefore leaves the state as it was, and only setDegradedMode
 * empties it.
 */
#include "agent/backend_manager.h"

#include <fmt/format.h>

#include "agent/interval.h"
#include "dns/engine_detect.h"
#include "dns/engine_factory.h"
#include "logging/logging.h"
#include "support/textfmt.h"

namespace vodarurer::agent {

namespace {
constexpr std::chrono::seconds kReprobeEvery{300};
}  // namespace

backendManager::backendManager(BackendPtr backend, config::Config c, const support::System& system)
    : cfg_(std::move(c)), active_(std::move(backend)) {
  // Recorded so that the first re-probe can tell that a backend handed in is the engine already
  // running, instead of building it again.
  if (active_) activeEngine_ = active_->Kind();
  // Whole-number division: a 60 s interval gives 300 / 60 = 5, a probe at every fifth call. An
  // interval of 600 s gives 0, which is raised to 1; MaybeReprobe takes a remainder by this value,
  // so it must not be zero.
  reprobeEveryN_ = std::max<std::int64_t>(1, kReprobeEvery / tickInterval(cfg_));
  detectFn = [system](int attempts, std::chrono::nanoseconds wait) {
    return dns::DetectDNSServer(system, attempts, wait);
  };
  // Reads cfg_ through this, so the function may be called only while this manager exists. The
  // system is captured by value, since the constructor's default argument is a temporary.
  newBackendFn = [this, system](dns::EngineKind engine) { return dns::NewEngine(engine, cfg_, system); };
  validateFn = [](dns::EngineKind, dns::Engine& engine) { return engine.Validate(); };
}

std::string backendManager::ActiveEngine() const {
  return activeEngine_ ? std::string(dns::engineName(*activeEngine_)) : std::string();
}

// The candidate stays in a local until it has passed both checks; a false return changes no
// member. newBackendFn must return an engine, not null, as the result is dereferenced at once.
bool backendManager::tryActivate(dns::EngineKind engine, const std::string& reason) {
  const std::string name = support::quote(dns::engineName(engine));
  BackendPtr built = newBackendFn(engine);
  if (auto st = validateFn(engine, *built); !st) {
    logging::print("[dns-manager] {} backend validation failed for {}: {}\n", reason, name,
                   support::logText(st.error().message()));
    return false;
  }
  if (auto st = built->HealthCheck(); !st) {
    logging::print("[dns-manager] {} backend health check failed for {}: {}\n", reason, name,
                   support::logText(st.error().message()));
    return false;
  }
  active_ = std::move(built);
  activeEngine_ = engine;
  // Lets a later fall into degraded mode be logged again.
  degradedLogged_ = false;
  logging::print("[dns-manager] backend active={} via {}\n", name, reason);
  return true;
}

void backendManager::setDegradedMode() {
  active_.reset();
  activeEngine_.reset();
  if (!degradedLogged_) {
    logging::write("[dns-manager] degraded mode: no backend selected (will retry on periodic detect)");
    degradedLogged_ = true;
  }
}

void backendManager::Initialize() {
  if (!cfg_.DNSServer.empty()) {
    const auto configured = dns::engineNamed(cfg_.DNSServer);
    const std::string name = support::logQuoted(dns::CanonicalType(cfg_.DNSServer));
    // Tried before the configured engine, with a single detection and no wait. If BIND is not
    // detected or does not pass, control falls through to the configured PowerDNS below.
    if (configured == dns::EngineKind::powerdns) {
      if (detectFn(1, std::chrono::nanoseconds(0)) == dns::EngineKind::bind) {
        logging::print(
            "[dns-manager] configured engine={} but detected running engine=\"bind\"; preferring autodetected bind",
            name);
        if (tryActivate(dns::EngineKind::bind, "autodetect-override")) return;
        logging::write(
            "[dns-manager] autodetect override to \"bind\" failed; continuing with configured engine fallback");
      }
    }
    logging::print("[dns-manager] configured engine={} (preferred)\n", name);
    if (!configured) {
      logging::print("[dns-manager] configured backend build failed for {}: {}\n", name,
                     support::logText(configured.error().message()));
    } else if (tryActivate(*configured, "configured")) {
      return;
    }
    logging::print("[dns-manager] configured engine {} failed validation; trying autodetect fallback\n", name);
  } else {
    logging::write("[dns-manager] configured engine is empty/unknown; trying autodetect");
  }

  // Reached with no configured engine or after it failed. Detection gets three attempts and a wait
  // of 2 s here, against one attempt elsewhere.
  if (const auto detected = detectFn(3, std::chrono::seconds(2))) {
    const std::string name = support::quote(dns::engineName(*detected));
    logging::print("[dns-manager] autodetected engine={}\n", name);
    if (tryActivate(*detected, "autodetect")) return;
    logging::print("[dns-manager] autodetected engine {} failed validation; entering degraded no-backend mode\n",
                   name);
  } else {
    logging::write("[dns-manager] autodetect could not determine DNS engine; entering degraded no-backend mode");
  }
  setDegradedMode();
}

void backendManager::MaybeReprobe() {
  tickCounter_++;
  // The counter rises before the test, so with N = 5 the probes fall on calls 5, 10 and 15, not on
  // the first.
  if (tickCounter_ % reprobeEveryN_ != 0) return;
  const auto detected = detectFn(1, std::chrono::nanoseconds(0));
  // Finding nothing is no reason to drop a backend: a DNS server that is briefly down keeps its
  // engine.
  if (!detected) {
    logging::write("[dns-manager] periodic detect: no engine detected; keeping current backend");
    return;
  }
  const std::string name(dns::engineName(*detected));
  // With no active engine this is never equal, so a detected engine goes on to tryActivate: the
  // way out of degraded mode.
  if (detected == activeEngine_) {
    logging::print("[dns-manager] periodic detect: engine unchanged ({})\n", name);
    return;
  }
  logging::print("[dns-manager] periodic detect: engine changed detected={} active={}\n", support::quote(name),
                 support::quote(ActiveEngine()));
  if (tryActivate(*detected, "periodic-switch")) {
    logging::print("[dns-manager] switched backend to {}\n", support::quote(name));
  } else {
    logging::print("[dns-manager] switch to {} rejected by guardrails; keeping active={}\n", support::quote(name),
                   support::quote(ActiveEngine()));
  }
}

}  // namespace vodarurer::agent
