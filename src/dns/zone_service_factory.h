#pragma once

#include <memory>

#include "config/config.h"
#include "dns/engine_kind.h"
#include "dns/manage/service.h"
#include "support/error.h"
#include "support/system.h"

namespace vodarurer::dns {

// The zone management that the dns command line runs on the engine the
// configuration names (dns_server): PowerDNS's, or BIND's, also when none
// is named, as before PowerDNS zones could be managed. A name that is no
// engine fails with "unknown engine "<name>".
// The engine the dns commands work on, as NewZoneService chooses it.
Result<EngineKind> managedEngine(const config::Config& cfg);

Result<std::unique_ptr<manage::Service>> NewZoneService(const config::Config& cfg,
                                                        const support::System& system = {});

}  // namespace vodarurer::dns
