#pragma once

#include <string>
#include <vector>

#include "config/config.h"
#include "support/error.h"

namespace vodarurer::cmd {

// The dns command tree: args are those after "dns" (or the whole list for
// the short forms "zones", "check" and "rndc").
Status runDNSCLI(const std::vector<std::string>& args, const config::Config& cfg);

}  // namespace vodarurer::cmd
