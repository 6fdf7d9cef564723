#pragma once

#include <string>

#include "config/config.h"
#include "support/runner.h"

namespace vodarurer::dns {

// What `vodarurer -v` says of the DNS server, one line each: the configured
// engine (nothing is detected: any setting but PowerDNS's, an empty one
// included, reads as BIND), whether a process of its server's exact name
// runs, and for BIND the view and the named.conf the configuration names.
std::string describeConfiguredEngine(const config::Config& cfg, const support::ProcessRunner& runner);

}  // namespace vodarurer::dns
