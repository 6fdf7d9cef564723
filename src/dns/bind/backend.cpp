/*
 * Gives the BIND engine its view of the files as the running named sees them. findServer() looks
 * up named's start directory and root and stores them. view() and viewSystem() build on that
 * stored result, so they follow whatever the latest lookup found.
 */
#include "dns/bind/backend.h"

#include "dns/exclude.h"
#include "logging/logging.h"
#include "dns/bind/reload.h"
#include "support/textfmt.h"
#include "support/utf8.h"

namespace vodarurer::dns::bind {

// configuredView_ copies the already trimmed ActiveView, which works because members are
// initialised in declaration order and ActiveView is declared first.
Backend::Backend(std::string_view confPath, std::string_view activeView, const std::vector<std::string>& excludeZones,
                 const support::System& system)
    : ConfPath(support::trimUnicodeSpace(confPath)),
      ActiveView(support::trimUnicodeSpace(activeView)),
      ExcludeZones(mergeExcluded(excludeZones)),
      configuredView_(ActiveView),
      system_(system) {}

void Backend::Reload() { reloadBind(system_.runner); }

void Backend::findServer() {
  // named moves rarely; a listing that runs again at once (the view
  // selection, a benchmark) need not ask the process table again.
  constexpr std::chrono::seconds kFresh{10};
  const auto now = system_.clock.now();
  // A lookup 9 seconds old is reused; at exactly 10 seconds named is looked up again.
  if (placesFound_ && now - *placesFound_ < kFresh) return;
  placesFound_ = now;
  NamedPlaces found = findRunningNamed(system_, ConfPath);
  if (found == places_) return;
  places_ = std::move(found);
  // The old root's file system goes first: when the new root is "/" nothing replaces it, and
  // view() falls back to system_.files.
  rooted_.reset();
  if (places_.root != "/") rooted_ = std::make_unique<support::RootedFileSystem>(system_.files, places_.root);
  logging::print("[bind] reading the configuration as named does: relative paths from {}, root {}",
                 support::logText(places_.startDirectory), support::logText(places_.root));
}

ServerView Backend::view() const {
  return ServerView(rooted_ ? *rooted_ : system_.files, places_.startDirectory);
}

support::System Backend::viewSystem() const {
  return {.runner = system_.runner,
          .clock = system_.clock,
          .files = view().files,
          .wallClock = system_.wallClock,
          .folderWatcher = system_.folderWatcher};
}

std::unique_ptr<Backend> New(std::string_view confPath, std::string_view activeView,
                             const std::vector<std::string>& excludeZones, const support::System& system) {
  return std::make_unique<Backend>(confPath, activeView, excludeZones, system);
}

}  // namespace vodarurer::dns::bind
