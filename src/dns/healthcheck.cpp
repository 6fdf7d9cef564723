#include "dns/healthcheck.h"

#include "dns/engine_detect.h"
#include "dns/engine_factory.h"
#include "dns/node_probe.h"

namespace vodarurer::dns {

HealthReport RunHealthCheck(const SlaveList& nodes, const config::Config& cfg,
                            const support::System& system) {
  // One look at the process table, without waiting for a server to come up.
  const auto engine = cfg.DNSServer.empty() ? DetectDNSServer(system, 1, std::chrono::nanoseconds(0))
                                            : parseEngineKind(cfg.DNSServer);
  if (engine && nodes.refusal()) {
    // The configuration is still audited, for no slave at all.
    HealthReport report = NewEngine(*engine, cfg, system)->Audit(SlaveList());
    report.addFailure("slave-list", "slave list refused: " + *nodes.refusal());
    return report;
  }
  if (engine) {
    HealthReport report = NewEngine(*engine, cfg, system)->Audit(nodes);
    if (!nodes.empty()) report.NodeConns = probeNodes(nodes, system);
    return report;
  }
  HealthReport report{cfg.DNSServer, "(unknown)", nodes.sent(), {}, {}, false};
  report.addFailure("detect", "Could not determine DNS server type. Set DNS_SERVER_TYPE in config.");
  return report;
}

}  // namespace vodarurer::dns
