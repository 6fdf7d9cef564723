#pragma once

#include <memory>

#include "config/config.h"
#include "dns/manage/service.h"
#include "support/system.h"

namespace vodarurer::dns {

// The zone management that the dns command line runs on the configuration's
// name server.
std::unique_ptr<manage::Service> NewZoneService(const config::Config& cfg, const support::System& system = {});

}  // namespace vodarurer::dns
