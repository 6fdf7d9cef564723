#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "config/config.h"
#include "dns/manage/service.h"
#include "support/error.h"

namespace vodarurer::cmd {

// The dns command tree: args are those after "dns" (or the whole list for
// the short forms "zones", "check" and "rndc"). Zone management runs on the
// configuration's name server, as dns::NewZoneService builds it.
Status runDNSCLI(const std::vector<std::string>& args, const config::Config& cfg);

// The same tree over any service. Results for the administrator go to out;
// the usage and flag messages of set-soa and check-soa go to err, and so
// does a progress bar while a long command works, when err is a terminal.
Status runDNSCommand(dns::manage::Service& service, const std::vector<std::string>& args, std::ostream& out,
                     std::ostream& err, bool errIsTerminal = false);

// One line per zone: what set-soa applied or that nothing changed, and a
// warning when timers changed without a serial bump.
void printSOAResult(std::ostream& out, const dns::manage::SOAResult& result);

}  // namespace vodarurer::cmd
