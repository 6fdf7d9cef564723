#include "dns/bind/listing_sources.h"

namespace vodarurer::dns::bind {

support::WatchList listingSources(const WalkTrail& trail, const NamedServer& named) {
  const support::FileSystem& machine = named.machine().files;
  support::WatchList list;
  // A panel may replace the link an include names, or the file it leads to.
  for (const auto& file : trail.files) {
    list.addFile(machine, named.onMachine(std::string(file.path)), file.identity, file.digest);
    if (!file.target.empty()) {
      list.addFile(machine, named.onMachine(std::string(file.target)), file.identity, file.digest);
    }
  }
  for (const auto& pattern : trail.patterns) list.addPattern(machine, named.onMachine(pattern));
  for (const auto& missing : trail.missing) list.addFile(machine, named.onMachine(missing), std::nullopt);
  return list;
}

}  // namespace vodarurer::dns::bind
