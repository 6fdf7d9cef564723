#include "dns/powerdns/running_server.h"

#include "dns/engine_kind.h"
#include "dns/process_table.h"
#include "support/files.h"

namespace vodarurer::dns::powerdns {

namespace {

// The folder its pdns.conf lies in; pdns_server reads options only in the
// "--key=value" form.
std::string configDirectory(const std::vector<std::string>& args, const ServerDefaults& defaults) {
  constexpr std::string_view kOption = "--config-dir=";
  for (std::size_t i = 1; i < args.size(); i++) {
    if (args[i].starts_with(kOption)) return args[i].substr(kOption.size());
  }
  return std::string(defaults.of("config-dir"));
}

}  // namespace

std::string runningServerDirectory(const support::System& system, const std::string& confPath,
                                   const ServerDefaults& defaults) {
  const std::string folder = support::cleanPath(support::dirName(confPath));
  for (int pid : runningProcessIds(system.runner, engineProcessName(EngineKind::powerdns))) {
    const auto args = processArguments(system.files, pid);
    if (args.empty() || support::cleanPath(configDirectory(args, defaults)) != folder) continue;
    const auto root = processRoot(system.files, pid);
    const auto cwd = processWorkingDirectory(system.files, pid);
    return root == "/" && cwd ? *cwd : "/";
  }
  return "/";
}

}  // namespace vodarurer::dns::powerdns
