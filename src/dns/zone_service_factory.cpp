/*
 * Picks the DNS engine from the configuration and builds its zone service behind the common
 * manage::Service interface. An empty setting means BIND; any other name is left to engineNamed,
 * whose error NewZoneService hands on unchanged.
 */
#include "dns/zone_service_factory.h"

#include "dns/bind/zone_service.h"
#include "dns/engine_kind.h"
#include "dns/powerdns/zone_service.h"

namespace vodarurer::dns {

Result<EngineKind> managedEngine(const config::Config& cfg) {
  if (cfg.DNSServer.empty()) return EngineKind::bind;
  return engineNamed(cfg.DNSServer);
}

Result<std::unique_ptr<manage::Service>> NewZoneService(const config::Config& cfg, const support::System& system) {
  auto kind = managedEngine(cfg);
  if (!kind) return std::unexpected(kind.error());
  switch (*kind) {
    case EngineKind::bind:
      return std::make_unique<bind::ZoneService>(cfg, system);
    case EngineKind::powerdns:
      return std::make_unique<powerdns::ZoneService>(cfg, system);
  }
  return fail("unknown engine");
}

}  // namespace vodarurer::dns
