// The zone listing: reads named.conf and its includes as named does, in the
// order the statements stand, and keeps the zones of the active view.
#include <algorithm>
#include <cstdint>
#include <functional>

#include "dns/bind/backend.h"
#include "dns/bind/config_scan.h"
#include "dns/bind/listing_sources.h"
#include "dns/exclude.h"
#include "logging/logging.h"
#include "support/large_array.h"
#include "support/utf8.h"

namespace vodarurer::dns::bind {

namespace {

// The names listed so far, to drop a name that occurred before: an open
// table of positions in the listing, each beside its name's hash, so that a
// million zones cost a few megabytes, no allocation per name, and mostly one
// look into memory per name, which is asked for ahead of time.
class ListedNames {
 public:
  ListedNames(const ZoneList& listed, std::size_t most) : listed_(listed) {
    while (slots_ < most + most / 2) slots_ *= 2;
    table_ = support::newLargeArray<std::uint64_t>(slots_);
    std::fill_n(table_.get(), slots_, kEmpty);
  }

  void prefetch(std::uint32_t hash) const { __builtin_prefetch(&table_[hash & (slots_ - 1)]); }

  // Whether the name is listed; if not, the slot to remember it in once it
  // is appended.
  bool contains(std::string_view name, std::uint32_t hash, std::size_t& slot) const {
    const std::uint64_t tag = std::uint64_t(hash) << 32;
    const std::size_t mask = slots_ - 1;
    for (slot = hash & mask; table_[slot] != kEmpty; slot = (slot + 1) & mask) {
      if ((table_[slot] & kTagBits) == tag && listed_[table_[slot] & kIndexBits] == name) return true;
    }
    return false;
  }
  void appended(std::size_t slot, std::uint32_t hash) {
    table_[slot] = (std::uint64_t(hash) << 32) | (listed_.size() - 1);
  }

 private:
  static constexpr std::uint64_t kEmpty = UINT64_MAX;
  static constexpr std::uint64_t kTagBits = 0xffffffff00000000u, kIndexBits = 0xffffffffu;
  const ZoneList& listed_;
  std::size_t slots_ = 16;
  support::LargeArray<std::uint64_t> table_;
};

}  // namespace

ZoneList Backend::ListLocalZones() {
  listingIncomplete_ = false;
  if (named_.configuredPath().empty()) {
    logging::print("[bind][error] named_conf_path is empty; zone listing unavailable");
    listingIncomplete_ = true;
    sources_ = std::make_shared<const support::WatchList>();
    return {};
  }
  named_.find();
  ConfigScan scan = scanConfiguration(named_.view(), named_.confPath(), true);
  sources_ = std::make_shared<const support::WatchList>(listingSources(scan.trail, named_));
  for (const auto& line : scan.detectionLog) logging::write(line);
  selectView(scan.views);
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
  // them), or none: then every zone counts, whatever view it is in.
  const auto named = std::find(scan.viewNames.begin(), scan.viewNames.end(), ActiveView);
  const std::uint32_t view = ActiveView.empty() ? ZoneNames::kNoView : std::uint32_t(named - scan.viewNames.begin() + 1);
  const auto inView = [&](std::size_t i) { return ActiveView.empty() || scan.zones.view(i) == view; };
  std::size_t most = 0, bytes = 0;
  for (std::size_t i = 0; i < scan.zones.size(); i++) {
    if (!inView(i)) continue;
    most++;
    bytes += scan.zones.name(i).size();
  }
  ZoneList zones;
  zones.reserve(most, bytes);
  ListedNames listed(zones, most);
  ExclusionMatcher exclusions(ExcludeZones);
  constexpr std::size_t kAhead = 8;
  for (std::uint32_t i = 0; i < scan.zones.size(); i++) {
    if (i + kAhead < scan.zones.size()) listed.prefetch(scan.zones.hash(i + kAhead));
    if (!inView(i)) continue;
    const std::string_view name = scan.zones.name(i);
    const std::uint32_t hash = scan.zones.hash(i);
    std::size_t slot;
    // A repeat of an excluded name is excluded too, so only listed names
    // need remembering.
    if (!listed.contains(name, hash, slot) && !exclusions.excludes(name)) {
      zones.push_back(name);
      listed.appended(slot, hash);
    }
    scan.zones.releaseBefore(i);
  }
  return zones;
}

}  // namespace vodarurer::dns::bind
