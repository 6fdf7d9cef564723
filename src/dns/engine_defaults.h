#pragma once

#include "config/config.h"
#include "support/system.h"

namespace vodarurer::dns {

// What the configuration is loaded for.
enum class ConfigUse {
  daemon,        // the daemon and -v, which run the engines' tools
  zoneCommands,  // the dns commands, which look for pdnsutil only when they manage PowerDNS zones
};

// The configuration's defaults that only the engines know: named.conf (for
// BIND, or when no engine is configured) at the first of BIND's usual
// places that exists, else the first of them; pdnsutil where it is found,
// for the daemon and -v only, so that a zone command on a BIND server does
// not look for it, nor log where it found it (PowerDNS's zone management
// finds it as the engine does).
config::LoadProbes configDefaults(ConfigUse use, const support::System& system = {});

}  // namespace vodarurer::dns
