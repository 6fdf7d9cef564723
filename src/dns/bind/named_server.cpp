#include "dns/bind/named_server.h"

#include <vector>

#include <fmt/format.h>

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

// Where the real named reads, and the configuration it reads (as this
// machine names its path) when -c names one.
struct Reading {
  NamedPlaces places;
  std::optional<std::string> conf;        // as this process sees the path, when -c names it
  std::optional<std::string> confInside;  // and as named itself names it
};

Reading readingOf(const ServerProcess& named) {
  Reading r{.places = {.root = named.root, .runsAs = named.user}};
  // named's own -t changes into the new root's "/" before it reads.
  if (!option(named.args, 't')) r.places.startDirectory = insideRootOf(r.places, named.workingDirectory);
  if (auto conf = option(named.args, 'c')) {
    const std::string inside = serverPath(r.places.startDirectory, *conf);
    r.confInside = support::cleanPath(inside);
    r.conf = support::cleanPath(onMachineOf(r.places, inside));
  }
  return r;
}

// How surely the real named reads the configuration: most surely the one
// whose -c names it as this machine does; then one whose -c names it as
// named does inside its own root (named_conf_path written the way the named
// command line has it); then, without -c, one whose built-in file, one of
// BIND's usual places, it is. 0 for any other. A -t that is not the root it
// runs in is no named's: named has changed into it before anything could
// ask.
Result<unsigned> readsConfiguration(const ServerProcess& named, const std::string& wanted,
                                const support::FileSystem& files) {
  if (auto root = option(named.args, 't'); root && files.resolve(support::cleanPath(*root)) != named.root) {
    return fail(fmt::format("its -t root {} is not the root it runs in ({})", support::logText(*root),
                            support::logText(named.root)));
  }
  const Reading r = readingOf(named);
  if (r.conf && *r.conf == wanted) return 3;
  if (r.conf) return r.places.root != "/" && r.confInside == wanted ? 2 : 0;
  return isNamedConfCandidate(insideRootOf(r.places, wanted)) ? 1 : 0;
}

}  // namespace

NamedServer::NamedServer(const support::System& system, std::string_view confPath)
    : system_(system),
      configured_(support::trimUnicodeSpace(confPath)),
      lookup_(std::make_shared<ServerLookup>(system, EngineKind::bind)) {}

NamedServer::NamedServer(const NamedServer& found, const support::FileSystem& files)
    : system_{.runner = found.system_.runner,
              .clock = found.system_.clock,
              .files = files,
              .wallClock = found.system_.wallClock,
              .folderWatcher = found.system_.folderWatcher,
              .interfaces = found.system_.interfaces},
      configured_(found.configured_),
      lookup_(found.lookup_) {
  setPlaces(found.places_);
}

void NamedServer::find() {
  const std::string wanted = support::cleanPath(configured_);
  const auto& named = lookup_->find(
      [&](const ServerProcess& process) { return readsConfiguration(process, wanted, machine().files); });
  NamedPlaces found = named ? readingOf(*named).places : NamedPlaces{};
  if (found == places_) return;
  const bool moved = found.root != places_.root || found.startDirectory != places_.startDirectory;
  setPlaces(std::move(found));
  if (!moved) return;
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
