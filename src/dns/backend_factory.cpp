#include "dns/backend_factory.h"

#include <fmt/format.h>

#include "dns/bind/backend.h"
#include "dns/compat.h"
#include "support/textfmt.h"

namespace vodarurer::dns {

Result<std::shared_ptr<Backend>> NewBackend(const std::string& engine, const config::Config& cfg) {
  if (CanonicalType(engine) == "bind") {
    return std::shared_ptr<Backend>(bind::New(cfg.NamedConfPath, cfg.ActiveView, cfg.ExcludeZones));
  }
  // PowerDNS has no backend in this build yet; like any other engine it is unknown.
  return fail(fmt::format("unknown engine {}", support::quote(engine)));
}

}  // namespace vodarurer::dns
