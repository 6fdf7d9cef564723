#pragma once

#include <string>

#include "dns/powerdns/server_defaults.h"
#include "support/system.h"

namespace vodarurer::dns::powerdns {

// The folder the pdns_server that reads `confPath` works in, which is where
// it took a relative include-dir from when it started: the server whose
// --config-dir is pdns.conf's folder, or that has none and pdns.conf lies in
// its default folder. "/" when no such server runs, it runs in a root of
// its own (it has left its first folder), or its folder cannot be read: a
// server the service manager starts works in "/".
std::string runningServerDirectory(const support::System& system, const std::string& confPath,
                                   const ServerDefaults& defaults);

}  // namespace vodarurer::dns::powerdns
