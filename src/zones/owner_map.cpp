#include "zones/owner_map.h"

#include "logging/logging.h"

namespace vodarurer::zones {

OwnerMap buildOwnerMapFrom(const std::vector<std::string>& zones, const std::string& panel,
                           const panel::OwnerSources& sources) {
  // The panel's records are read once for the whole list, not once per zone:
  // the same owners, without reading a large owner file thousands of times.
  auto table = panel::ownerTableFor(panel, zones, sources);
  OwnerMap owners;
  owners.reserve(zones.size());
  std::size_t known = 0, unknown = 0;
  for (const std::string& zone : zones) {
    std::string owner = panel::lookupOwner(table.get(), zone);
    (owner == panel::kUnknown ? unknown : known)++;
    owners[zone] = std::move(owner);
  }
  logging::print("[owners] known={} unknown={}\n", known, unknown);
  return owners;
}

OwnerMap BuildOwnerMap(const std::vector<std::string>& zones, const std::string& panel) {
  return buildOwnerMapFrom(zones, panel, {});
}

}  // namespace vodarurer::zones
