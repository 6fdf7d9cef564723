/*
 * Holds the zone and pair records in flat arrays found by position, and rebuilds them when the
 * zones or slaves change. Both setters fill new arrays aside, carry over the records of what
 * remains, and replace the members at the end. Positions may name another zone or slave
 * afterwards.
 */
#include "propagation/zone_table.h"

#include <algorithm>

namespace vodarurer::propagation {

void ZoneTable::setZones(const dns::ZoneList& zones) {
  std::vector<std::string_view> sorted(zones.begin(), zones.end());
  std::sort(sorted.begin(), sorted.end());
  sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
  // The same names in another order, or given twice, leave everything as it was.
  if (std::equal(sorted.begin(), sorted.end(), names_.begin(), names_.end())) return;

  dns::ZoneList names;
  names.reserve(sorted.size(), zones.bytes());
  std::vector<ZoneRecord> records(sorted.size());
  std::vector<PairRecord> pairs(sorted.size() * slaves_.size());
  // Both lists are sorted, so old only moves forward. From a, c to b, c: b finds c, differs and
  // keeps its default record; c then matches old position 1.
  std::size_t old = 0;
  for (std::size_t i = 0; i < sorted.size(); i++) {
    names.push_back(sorted[i]);
    while (old < names_.size() && names_[old] < sorted[i]) old++;
    if (old == names_.size() || names_[old] != sorted[i]) continue;
    records[i] = zones_[old];
    std::copy_n(pairs_.begin() + std::ptrdiff_t(old * slaves_.size()), slaves_.size(),
                pairs.begin() + std::ptrdiff_t(i * slaves_.size()));
  }
  names_ = std::move(names);
  zones_ = std::move(records);
  pairs_ = std::move(pairs);
}

void ZoneTable::setSlaves(const std::vector<dns::ServerAddress>& slaves) {
  if (slaves == slaveAddresses()) return;
  std::vector<SlaveRecord> records;
  std::vector<std::optional<std::size_t>> from;  // the old slave each new one was
  for (const auto& address : slaves) {
    auto it = std::find_if(slaves_.begin(), slaves_.end(), [&](const SlaveRecord& s) { return s.address == address; });
    from.push_back(it == slaves_.end() ? std::nullopt : std::optional(std::size_t(it - slaves_.begin())));
    records.push_back(it == slaves_.end() ? SlaveRecord{.address = address} : *it);
  }
  std::vector<PairRecord> pairs(zones_.size() * slaves.size());
  for (std::size_t z = 0; z < zones_.size(); z++) {
    for (std::size_t s = 0; s < slaves.size(); s++) {
      // From slaves A, B to B, C, zone 2's pair with B moves from 2*2+1 = 5 to 2*2+0 = 4, and C's
      // stay default. This needs the old slave count, so slaves_ is replaced after the loop.
      if (from[s]) pairs[z * slaves.size() + s] = pairs_[z * slaves_.size() + *from[s]];
    }
  }
  slaves_ = std::move(records);
  pairs_ = std::move(pairs);
}

std::vector<dns::ServerAddress> ZoneTable::slaveAddresses() const {
  std::vector<dns::ServerAddress> out;
  for (const auto& s : slaves_) out.push_back(s.address);
  return out;
}

std::optional<std::size_t> ZoneTable::find(std::string_view zone) const {
  auto it = std::lower_bound(names_.begin(), names_.end(), zone);
  if (it == names_.end() || *it != zone) return std::nullopt;
  return std::size_t(it - names_.begin());
}

}  // namespace vodarurer::propagation
