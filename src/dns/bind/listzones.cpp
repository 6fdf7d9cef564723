// The zone listing: reads named.conf and its includes as named does, in the
// order the statements stand, and keeps the zones of the active view.
#include <algorithm>
#include <cstdint>

#include "dns/bind/backend.h"
#include "dns/bind/config_scan.h"
#include "dns/bind/listing_sources.h"
#include "dns/exclude.h"
#include "logging/logging.h"
#include "support/name_index.h"
#include "support/quiet_reading.h"
#include "support/utf8.h"

namespace vodarurer::dns::bind {

ZoneList Backend::ListLocalZones() {
  listingIncomplete_ = false;
  verdictFollowsEdit_ = false;
  listed_.reset();
  if (named_.configuredPath().empty()) {
    logging::print("[bind][error] named_conf_path is empty; zone listing unavailable");
    listingIncomplete_ = true;
    sources_ = std::make_shared<const support::WatchList>();
    return {};
  }
  named_.find();
  const auto readStart = system_.wallClock.now();
  ConfigScan scan = scanConfiguration(named_.view(), named_.confPath(), true);
  sources_ = std::make_shared<const support::WatchList>(listingSources(scan.trail, named_));
  listed_ = ListedTrail{.from = {named_.confPath(), named_.places()}, .trail = trailDigest(scan.trail)};
  for (const auto& line : scan.detectionLog) logging::write(line);
  // A view chosen by the fallback changes only on a reading that read
  // everything and whose files stood still: a file caught half-rewritten
  // may hold the other view alone.
  const bool viewKept =
      !selectView(scan.views, {.quiet = [&] { return support::readQuietly(*sources_, readStart, system_.files); },
                               .complete = !scan.incomplete});
  for (const auto& line : scan.listingLog) logging::write(line);
  // Without the configured view this is not the configuration the
  // administrator described (a file caught half-rewritten, say): its zones
  // are not taken as removed. Once the configured view has been read, its
  // absence is such a read, and another view's zones are not this server's
  // to offer: nothing is listed. A view never read is a setting the
  // fallback stands in for.
  const bool configuredViewMissing = !configuredView_.empty() && ActiveView != configuredView_;
  if (!configuredViewMissing && !configuredView_.empty()) configuredViewRead_ = true;
  listingIncomplete_ = scan.incomplete || configuredViewMissing;
  if (configuredViewMissing && configuredViewRead_) return {};

  // The active view is one the reading met (the selection chose it among
  // them), or none: then every zone counts, whatever view it is in. A view
  // kept from before that this reading does not hold lists nothing.
  const auto named = std::find(scan.viewNames.begin(), scan.viewNames.end(), ActiveView);
  if (viewKept && (ActiveView.empty() ? !scan.viewNames.empty() : named == scan.viewNames.end())) {
    listingIncomplete_ = true;
    return {};
  }
  const std::uint32_t view = ActiveView.empty() ? kNoView : std::uint32_t(named - scan.viewNames.begin() + 1);
  const auto inView = [&](std::size_t i) { return ActiveView.empty() || scan.zones.tag(i) == view; };
  std::size_t most = 0, bytes = 0;
  for (std::size_t i = 0; i < scan.zones.size(); i++) {
    if (!inView(i)) continue;
    most++;
    bytes += scan.zones.name(i).size();
  }
  ZoneList zones;
  zones.reserve(most, bytes);
  // The names listed so far, to drop a name that occurred before; the hash
  // the reading took serves.
  support::NameIndex listed(most);
  ExclusionMatcher exclusions(ExcludeZones);
  constexpr std::size_t kAhead = 8;
  for (std::uint32_t i = 0; i < scan.zones.size(); i++) {
    if (i + kAhead < scan.zones.size()) listed.prefetch(scan.zones.hash(i + kAhead));
    if (!inView(i)) continue;
    const std::string_view name = scan.zones.name(i);
    const std::uint32_t hash = scan.zones.hash(i);
    // A repeat of an excluded name is excluded too, so only listed names
    // need remembering.
    const support::NameIndex::Probe probe = listed.probe(zones, name, hash);
    if (!probe.place && !exclusions.excludes(name)) {
      listed.put(probe.slot, hash, zones.size());
      zones.push_back(name);
    }
    scan.zones.releaseBefore(i);
  }
  return zones;
}

}  // namespace vodarurer::dns::bind
