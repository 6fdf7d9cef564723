#pragma once

#include <string>
#include <unordered_map>
#include <vector>

#include "panel/panel.h"

namespace vodarurer::zones {

// Zone, exactly as listed -> owner ("N/A" when unknown).
using OwnerMap = std::unordered_map<std::string, std::string>;

// The owner of every zone in the panel's records; logs how many were known.
OwnerMap BuildOwnerMap(const std::vector<std::string>& zones, const std::string& panel);

// The same over the given record locations.
OwnerMap buildOwnerMapFrom(const std::vector<std::string>& zones, const std::string& panel,
                           const panel::OwnerSources& sources);

}  // namespace vodarurer::zones
