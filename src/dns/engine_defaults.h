#pragma once

#include "config/config.h"
#include "support/system.h"

namespace vodarurer::dns {

// The configuration's defaults that only the engines know: named.conf (for
// BIND, or when no engine is configured) at the first of BIND's usual
// places that exists, else the first of them; pdnsutil where it is found.
config::LoadProbes configDefaults(const support::System& system = {});

}  // namespace vodarurer::dns
