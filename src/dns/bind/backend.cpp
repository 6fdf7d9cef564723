#include "dns/bind/backend.h"

#include <fmt/format.h>

#include "dns/bind/reload.h"
#include "dns/exclude.h"
#include "support/utf8.h"

namespace vodarurer::dns::bind {

Backend::Backend(std::string_view confPath, std::string_view activeView, const std::vector<std::string>& excludeZones,
                 const support::System& system)
    : ActiveView(support::trimUnicodeSpace(activeView)),
      ExcludeZones(mergeExcluded(excludeZones)),
      configuredView_(ActiveView),
      system_(system),
      named_(system, confPath) {}

Backend::Backend(const NamedServer& named, std::string_view activeView, const std::vector<std::string>& excludeZones)
    : ActiveView(support::trimUnicodeSpace(activeView)),
      ExcludeZones(mergeExcluded(excludeZones)),
      configuredView_(ActiveView),
      system_(named.machine()),
      named_(named, named.machine().files) {}

void Backend::Reload() { reloadBind(system_.runner); }

// Before the engine is activated: the configuration names a file named can
// read, and a first listing has run.
Status Backend::Validate() {
  if (named_.configuredPath().empty()) return fail("named_conf_path is empty");
  // Where named reads first: a named in a root of its own finds the path
  // inside it, however named_conf_path writes it.
  named_.find();
  if (auto st = named_.files().stat(named_.confPath()); !st) {
    return failWrap(fmt::format("named conf not readable at {}", named_.configuredPath()), st.error());
  }
  ListLocalZones();
  return {};
}

std::unique_ptr<Backend> New(std::string_view confPath, std::string_view activeView,
                             const std::vector<std::string>& excludeZones, const support::System& system) {
  return std::make_unique<Backend>(confPath, activeView, excludeZones, system);
}

}  // namespace vodarurer::dns::bind
