#pragma once

#include <string>
#include <vector>

#include "controller/api.h"
#include "panel/panel.h"

namespace vodarurer::zones {

using controller::OwnerMap;

// The owner of every zone in the panel's records; logs how many were known.
OwnerMap BuildOwnerMap(const std::vector<std::string>& zones, const std::string& panel);

// The same over the given record locations.
OwnerMap buildOwnerMapFrom(const std::vector<std::string>& zones, const std::string& panel,
                           const panel::OwnerSources& sources);

}  // namespace vodarurer::zones
