/*
 * Finds the running pdns_server whose configuration folder, once both paths are cleaned, is the
 * one pdns.conf lies in, and reports its working folder and account.
 */
#include "dns/powerdns/running_server.h"

#include "support/files.h"

namespace vodarurer::dns::powerdns {

namespace {

// The folder its pdns.conf lies in; pdns_server reads options only in the
// "--key=value" form.
std::string configDirectory(const std::vector<std::string>& args, const ServerDefaults& defaults) {
  constexpr std::string_view kOption = "--config-dir=";
  // Starts at 1, as the first argument is the program's own name.
  for (std::size_t i = 1; i < args.size(); i++) {
    if (args[i].starts_with(kOption)) return args[i].substr(kOption.size());
  }
  return std::string(defaults.of("config-dir"));
}

}  // namespace

RunningServer runningServer(ServerLookup& lookup, const std::string& confPath, const ServerDefaults& defaults) {
  const std::string folder = support::cleanPath(support::dirName(confPath));
  // A process without arguments gets 0, or the default folder would be taken for its own.
  const auto& found = lookup.find([&](const ServerProcess& server) -> Result<unsigned> {
    return !server.args.empty() && support::cleanPath(configDirectory(server.args, defaults)) == folder ? 1 : 0;
  });
  if (!found) return {};
  return {.directory = found->root == "/" ? found->workingDirectory : "/", .runsAs = found->user};
}

}  // namespace vodarurer::dns::powerdns
