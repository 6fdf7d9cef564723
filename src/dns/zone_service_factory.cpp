#include "dns/zone_service_factory.h"

#include "dns/bind/zone_service.h"

namespace vodarurer::dns {

// Zones are managed on BIND only so far, whatever server the daemon finds.
std::unique_ptr<manage::Service> NewZoneService(const config::Config& cfg, const support::System& system) {
  return std::make_unique<bind::ZoneService>(cfg, system);
}

}  // namespace vodarurer::dns
