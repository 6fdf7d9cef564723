#include "dns/bind/running_named.h"

#include <optional>
#include <vector>

#include "dns/bind/config_reader.h"
#include "dns/bind/named_conf_path.h"
#include "dns/engine_kind.h"
#include "dns/process_table.h"
#include "support/files.h"

namespace vodarurer::dns::bind {

namespace {

// The value of a one-letter option ("-t dir" or "-tdir").
std::optional<std::string> option(const std::vector<std::string>& args, char letter) {
  const std::string flag = {'-', letter};
  for (std::size_t i = 1; i < args.size(); i++) {
    if (args[i] == flag && i + 1 < args.size()) return args[i + 1];
    if (args[i].starts_with(flag) && args[i].size() > 2) return args[i].substr(2);
  }
  return std::nullopt;
}

struct Process {
  NamedPlaces places;
  std::optional<std::string> conf;  // as this process sees the path, when -c names it
};

Process inspect(const support::FileSystem& files, int pid) {
  Process p;
  const auto args = processArguments(files, pid);
  // named's own -t changes into the new root's "/" before it reads.
  if (auto root = option(args, 't')) {
    p.places.root = support::cleanPath(*root);
  } else {
    if (auto root = processRoot(files, pid)) p.places.root = *root;
    if (auto cwd = processWorkingDirectory(files, pid)) p.places.startDirectory = insideRoot(p.places, *cwd);
  }
  if (auto conf = option(args, 'c')) {
    const std::string inside = serverPath(p.places.startDirectory, *conf);
    p.conf = support::cleanPath(onMachine(p.places, inside));
  }
  return p;
}

}  // namespace

NamedPlaces findRunningNamed(const support::System& system, const std::string& confPath) {
  const std::string wanted = support::cleanPath(confPath);
  for (int pid : runningProcessIds(system.runner, engineProcessName(EngineKind::bind))) {
    Process p = inspect(system.files, pid);
    // Without -c, named reads the file it was built to read, one of BIND's
    // usual places.
    const bool ours = p.conf ? *p.conf == wanted : isNamedConfCandidate(insideRoot(p.places, wanted));
    if (ours) return p.places;
  }
  return {};
}

std::string onMachine(const NamedPlaces& places, const std::string& path) {
  return places.root == "/" ? path : places.root + path;
}

std::string insideRoot(const NamedPlaces& places, const std::string& path) {
  if (places.root == "/") return path;
  if (path == places.root) return "/";
  if (path.starts_with(places.root + "/")) return path.substr(places.root.size());
  return path;
}

}  // namespace vodarurer::dns::bind
