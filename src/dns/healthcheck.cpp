#include "dns/healthcheck.h"

#include "config/engine_detect.h"
#include "dns/engine_factory.h"
#include "dns/engine_kind.h"
#include "dns/node_probe.h"

namespace vodarurer::dns {

HealthReport RunHealthCheck(const std::vector<std::string>& nodeIPs, const config::Config& cfg,
                            const support::System& system) {
  std::string engine = CanonicalType(cfg.DNSServer);
  // One look at the process table, without waiting for a server to come up.
  if (engine.empty()) engine = config::DetectDNSServer(system, 1, std::chrono::nanoseconds(0));
  if (parseEngineKind(engine)) {
    if (auto built = NewEngine(engine, cfg, system)) {
      HealthReport report = (*built)->Audit(nodeIPs);
      if (!nodeIPs.empty()) report.NodeConns = probeNodes(nodeIPs, system);
      return report;
    }
  }
  HealthReport report{engine, "(unknown)", nodeIPs, {}, {}, false};
  report.addFailure("detect", "Could not determine DNS server type. Set DNS_SERVER_TYPE in config.");
  return report;
}

}  // namespace vodarurer::dns
