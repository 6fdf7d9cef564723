#pragma once

#include <string_view>

#include "config/config.h"
#include "dns/engine.h"
#include "support/error.h"
#include "support/system.h"

namespace vodarurer::dns {

// Builds the engine a name or spelling stands for (see CanonicalType) from
// the configuration; "unknown engine %q" with the name as given otherwise.
Result<EnginePtr> NewEngine(std::string_view engine, const config::Config& cfg, const support::System& system);

}  // namespace vodarurer::dns
