/*
 * Hands the configuration loader callbacks instead of ready paths, so the disk is searched for
 * named.conf or pdnsutil only when one of them is called.
 */
#include "dns/engine_defaults.h"

#include "dns/bind/named_conf_path.h"
#include "dns/engine_kind.h"
#include "dns/powerdns/pdnsutil_path.h"

namespace vodarurer::dns {

config::LoadProbes configDefaults(ConfigUse use, const support::System& system) {
  config::LoadProbes probes;
  probes.namedConfDefault = [&files = system.files](std::string_view engine) {
    // An unrecognised name parses to nothing, which also differs from bind, so it gets the empty
    // path too.
    if (!engine.empty() && parseEngineKind(engine) != EngineKind::bind) return std::string();
    return bind::findNamedConf(files).value_or(bind::kNamedConfCandidates.front());
  };
  if (use == ConfigUse::daemon) probes.pdnsUtilDefault = [system] { return powerdns::findPdnsUtil(system); };
  return probes;
}

}  // namespace vodarurer::dns
