#pragma once

#include <memory>

#include "config/config.h"
#include "dns/manage/service.h"

namespace vodarurer::dns {

// The zone management that the dns command line runs on the configuration's
// name server.
std::unique_ptr<manage::Service> NewZoneService(const config::Config& cfg, manage::ServiceDeps deps = {});

}  // namespace vodarurer::dns
