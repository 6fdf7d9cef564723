#pragma once

#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "config/config.h"
#include "dns/local_server.h"
#include "dns/zone_list.h"
#include "propagation/soa_client.h"
#include "support/error.h"

// vodarurer dns zones propagation [<zone>] [--json] [--slave ADDR ...]:
// every slave asked now for the serial of every local zone (or the one
// named), one line per zone and slave or one line of JSON, and an error
// (the exit status 1) unless every zone is in sync at every slave.
namespace vodarurer::cmd {

// How long the command's one round may take at most.
inline constexpr std::chrono::minutes kPropagationCommandTime{10};

// Where the command gets what it asks about; the real ones from the
// configuration, fakes in tests.
struct PropagationSources {
  std::function<Result<std::vector<std::string>>()> controllerSlaves;  // the controller's slave list
  std::function<dns::ZoneList()> localZones;
  std::function<std::unique_ptr<dns::LocalServer>()> openLocalServer;
  std::function<propagation::SoaAsker&()> asker;
};

// args: those after "propagation".
Status runPropagation(const std::vector<std::string>& args, const PropagationSources& sources, std::ostream& out,
                      std::ostream& err);

// The sources of the configuration: its engine (dns_server, BIND when none
// is named, as the zone commands choose; "unknown engine" for another name)
// and its controller.
Result<PropagationSources> propagationSources(const config::Config& cfg);

}  // namespace vodarurer::cmd
