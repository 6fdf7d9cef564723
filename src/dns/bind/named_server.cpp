#include "dns/bind/named_server.h"

#include <chrono>
#include <vector>

#include "dns/bind/named_conf_path.h"
#include "dns/engine_kind.h"
#include "dns/process_table.h"
#include "logging/logging.h"
#include "support/files.h"
#include "support/textfmt.h"
#include "support/utf8.h"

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

std::string onMachineOf(const NamedPlaces& places, const std::string& path) {
  return places.root == "/" ? path : places.root + path;
}

std::string insideRootOf(const NamedPlaces& places, const std::string& path) {
  if (places.root == "/") return path;
  if (path == places.root) return "/";
  if (path.starts_with(places.root + "/")) return path.substr(places.root.size());
  return path;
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
    if (auto cwd = processWorkingDirectory(files, pid)) p.places.startDirectory = insideRootOf(p.places, *cwd);
  }
  if (auto conf = option(args, 'c')) {
    const std::string inside = serverPath(p.places.startDirectory, *conf);
    p.conf = support::cleanPath(onMachineOf(p.places, inside));
  }
  return p;
}

NamedPlaces findRunningNamed(const support::System& system, const std::string& confPath) {
  const std::string wanted = support::cleanPath(confPath);
  for (int pid : runningProcessIds(system.runner, engineProcessName(EngineKind::bind))) {
    Process p = inspect(system.files, pid);
    // Without -c, named reads the file it was built to read, one of BIND's
    // usual places.
    const bool ours = p.conf ? *p.conf == wanted : isNamedConfCandidate(insideRootOf(p.places, wanted));
    if (ours) return p.places;
  }
  return {};
}

}  // namespace

NamedServer::NamedServer(const support::System& system, std::string_view confPath)
    : system_(system), configured_(support::trimUnicodeSpace(confPath)) {}

NamedServer::NamedServer(const NamedServer& found, const support::FileSystem& files)
    : system_{.runner = found.system_.runner,
              .clock = found.system_.clock,
              .files = files,
              .wallClock = found.system_.wallClock,
              .folderWatcher = found.system_.folderWatcher,
              .interfaces = found.system_.interfaces},
      configured_(found.configured_),
      found_(found.found_) {
  setPlaces(found.places_);
}

void NamedServer::find() {
  // named moves rarely; a listing that runs again at once (the view
  // selection, a benchmark) need not ask the process table again.
  constexpr std::chrono::seconds kFresh{10};
  const auto now = system_.clock.now();
  if (found_ && now - *found_ < kFresh) return;
  found_ = now;
  NamedPlaces found = findRunningNamed(system_, configured_);
  if (found == places_) return;
  setPlaces(std::move(found));
  logging::print("[bind] reading the configuration as named does: relative paths from {}, root {}",
                 support::logText(places_.startDirectory), support::logText(places_.root));
}

void NamedServer::setPlaces(NamedPlaces places) {
  places_ = std::move(places);
  rooted_.reset();
  if (places_.root != "/") rooted_ = std::make_unique<support::RootedFileSystem>(system_.files, places_.root);
}

support::System NamedServer::system() const {
  return {.runner = system_.runner,
          .clock = system_.clock,
          .files = files(),
          .wallClock = system_.wallClock,
          .folderWatcher = system_.folderWatcher,
          .interfaces = system_.interfaces};
}

std::string NamedServer::onMachine(const std::string& path) const { return onMachineOf(places_, path); }

std::string NamedServer::insideRoot(const std::string& path) const { return insideRootOf(places_, path); }

}  // namespace vodarurer::dns::bind
