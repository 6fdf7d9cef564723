#pragma once

#include <string>
#include <unordered_map>
#include <vector>

#include "panel/panel.h"

namespace vodarurer::panel {

// Zone, exactly as listed -> owner ("N/A" when unknown).
using OwnerMap = std::unordered_map<std::string, std::string>;

// The owner of every zone in the panel's records, read from the sources;
// logs how many were known.
OwnerMap BuildOwnerMap(const std::vector<std::string>& zones, const std::string& panel,
                       const OwnerSources& sources = {});

// The owner the map gives the zone, trimmed; "N/A" when there is no map or
// it holds no owner for the zone.
std::string ownerIn(const OwnerMap* owners, const std::string& zone);

}  // namespace vodarurer::panel
