#include "panel/owner_map.h"

#include "logging/logging.h"

namespace vodarurer::panel {

OwnerMap BuildOwnerMap(const std::vector<std::string>& zones, const std::string& panel, const OwnerSources& sources) {
  // The panel's records are read once for the whole list, not once per zone:
  // the same owners, without reading a large owner file thousands of times.
  auto table = ownerTableFor(panel, zones, sources);
  OwnerMap owners;
  owners.reserve(zones.size());
  std::size_t known = 0, unknown = 0;
  for (const std::string& zone : zones) {
    std::string owner = lookupOwner(table.get(), zone);
    (owner == kUnknown ? unknown : known)++;
    owners[zone] = std::move(owner);
  }
  logging::print("[owners] known={} unknown={}\n", known, unknown);
  return owners;
}

std::string ownerIn(const OwnerMap* owners, const std::string& zone) {
  if (!owners) return std::string(kUnknown);
  auto it = owners->find(zone);
  return knownOwner(it == owners->end() ? std::string_view() : std::string_view(it->second));
}

}  // namespace vodarurer::panel
