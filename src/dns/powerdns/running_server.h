#pragma once

#include <optional>
#include <string>

#include "dns/powerdns/server_defaults.h"
#include "dns/server_lookup.h"
#include "support/accounts.h"

namespace vodarurer::dns::powerdns {

// The running pdns_server that reads a pdns.conf, as far as the program
// goes by it.
struct RunningServer {
  // The folder it works in, which is where it took a relative include-dir
  // from when it started. "/" when no such server runs or it runs in a root
  // of its own (it has left its first folder): a server the service
  // manager starts works in "/".
  std::string directory = "/";
  // The user, group and groups it runs as, for the checks of its
  // configuration; nothing when no such server runs.
  std::optional<support::Account> runsAs{};
};

// The real server (dns::realServerProcess; any other process called
// pdns_server is passed over) whose --config-dir is pdns.conf's folder, or
// that has none and pdns.conf lies in its default folder, through the
// lookup that keeps it while it runs.
RunningServer runningServer(ServerLookup& lookup, const std::string& confPath, const ServerDefaults& defaults);

}  // namespace vodarurer::dns::powerdns
