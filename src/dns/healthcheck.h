#pragma once

#include <string>
#include <vector>

#include "config/config.h"
#include "dns/health_report.h"
#include "dns/slave_list.h"
#include "support/system.h"

namespace vodarurer::dns {

// The DNS health report for the slave nodes: the configured engine (or the
// one found running when none is configured) audits its configuration, and
// every node is probed. Nothing here fails: what goes wrong is in the report.
HealthReport RunHealthCheck(const SlaveList& nodes, const config::Config& cfg,
                            const support::System& system = {});

}  // namespace vodarurer::dns
