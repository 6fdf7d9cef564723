#include "dns/engine_factory.h"

#include <fmt/format.h>

#include "dns/bind/backend.h"
#include "dns/powerdns/backend.h"
#include "support/textfmt.h"

namespace vodarurer::dns {

Result<EnginePtr> NewEngine(std::string_view engine, const config::Config& cfg, const support::System& system) {
  const auto kind = parseEngineKind(engine);
  if (kind == EngineKind::bind) return EnginePtr(bind::New(cfg.NamedConfPath, cfg.ActiveView, cfg.ExcludeZones, system));
  if (kind == EngineKind::powerdns) return EnginePtr(powerdns::New(cfg.ExcludeZones, cfg.PDNSUtilPath, system));
  return fail(fmt::format("unknown engine {}", support::quote(engine)));
}

}  // namespace vodarurer::dns
