#include "dns/bind/backend.h"

#include "dns/exclude.h"
#include "dns/bind/reload.h"
#include "support/utf8.h"

namespace vodarurer::dns::bind {

Backend::Backend(std::string_view confPath, std::string_view activeView, const std::vector<std::string>& excludeZones,
                 const support::System& system)
    : ConfPath(support::trimUnicodeSpace(confPath)),
      ActiveView(support::trimUnicodeSpace(activeView)),
      ExcludeZones(mergeExcluded(excludeZones)),
      system_(system) {}

void Backend::Reload() { reloadBind(system_.runner); }

std::unique_ptr<Backend> New(std::string_view confPath, std::string_view activeView,
                             const std::vector<std::string>& excludeZones, const support::System& system) {
  return std::make_unique<Backend>(confPath, activeView, excludeZones, system);
}

}  // namespace vodarurer::dns::bind
