#include "dns/bind/listing_sources.h"

namespace vodarurer::dns::bind {

support::WatchList listingSources(const WalkTrail& trail, const NamedPlaces& places,
                                  const support::FileSystem& machine) {
  support::WatchList list;
  // A panel may replace the link an include names, or the file it leads to.
  for (const auto& file : trail.files) {
    list.addFile(machine, onMachine(places, std::string(file.path)), file.identity);
    if (!file.target.empty()) list.addFile(machine, onMachine(places, std::string(file.target)), file.identity);
  }
  for (const auto& pattern : trail.patterns) list.addPattern(machine, onMachine(places, pattern));
  for (const auto& missing : trail.missing) list.addFile(machine, onMachine(places, missing), std::nullopt);
  return list;
}

}  // namespace vodarurer::dns::bind
