#pragma once

#include <string>

#include "dns/manage/action_log.h"
#include "support/error.h"

namespace vodarurer::dns::manage {

// The canonical name of the zone a request names, for the request action
// ("add-zone", "set-soa" ...). A name zonevalidate::Normalize refuses is
// recorded as a rejected request (reason "zone-validation-failed") and
// fails with "invalid zone: " and the reason.
Result<std::string> normalizeZoneForAction(const ActionLog& actionLog, const std::string& action,
                                           const std::string& rawZone);

}  // namespace vodarurer::dns::manage
