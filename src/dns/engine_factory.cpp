/*
 * Turns an engine kind into its backend, passing each constructor only the configuration fields it
 * takes; a value outside the enumeration yields a null pointer.
 */
#include "dns/engine_factory.h"

#include "dns/bind/backend.h"
#include "dns/powerdns/backend.h"

namespace vodarurer::dns {

EnginePtr NewEngine(EngineKind kind, const config::Config& cfg, const support::System& system) {
  switch (kind) {
    case EngineKind::bind:
      return bind::New(cfg.NamedConfPath, cfg.ActiveView, cfg.ExcludeZones, system);
    case EngineKind::powerdns:
      return powerdns::New(cfg.ExcludeZones, cfg.PDNSUtilPath, system);
  }
  return nullptr;
}

}  // namespace vodarurer::dns
