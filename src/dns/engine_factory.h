#pragma once

#include "config/config.h"
#include "dns/engine.h"
#include "support/system.h"

namespace vodarurer::dns {

// Builds the engine from the configuration.
EnginePtr NewEngine(EngineKind kind, const config::Config& cfg, const support::System& system);

}  // namespace vodarurer::dns
