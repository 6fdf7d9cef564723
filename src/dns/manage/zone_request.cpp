/*
 * Canonicalises a requested zone name; a refused one is logged exactly as it was typed, before the
 * error goes back, so callers need not log it themselves.
 */
#include "dns/manage/zone_request.h"

#include "zonevalidate/normalize.h"

namespace vodarurer::dns::manage {

Result<std::string> normalizeZoneForAction(const ActionLog& actionLog, const std::string& action,
                                           const std::string& rawZone) {
  auto zone = zonevalidate::Normalize(rawZone);
  if (!zone) {
    actionLog.logRejectedZoneRequest(action, rawZone, "zone-validation-failed", zone.error());
    return failWrap("invalid zone", zone.error());
  }
  return zone;
}

}  // namespace vodarurer::dns::manage
