/*
 * Builds the JSON object of the status file from the daemon's progress. tickMembers makes the
 * object from the latest tick, and statusDocument extends it with the times, errors, coverage and
 * propagation. A member without a source is left out, not written as null.
 */
#include "status/document.h"

#include "propagation/status_member.h"
#include "status/rfc3339.h"

namespace vodarurer::status {

nlohmann::json tickMembers(const Progress& progress) {
  nlohmann::json members = {{"version", progress.version}};
  if (!progress.lastTick) {
    if (!progress.engine.empty()) members["backend"] = progress.engine;
    return members;
  }
  const TickSummary& tick = *progress.lastTick;
  if (!tick.backend.empty()) members["backend"] = tick.backend;
  // The three values beside the count are not optional themselves, so the count decides for them:
  // without it their defaults would read as findings.
  if (tick.localZones) {
    members["local_zones"] = *tick.localZones;
    members["listing_complete"] = tick.listingComplete;
    members["holding_removals"] = tick.holdingRemovals;
    members["zones_pending_upload"] = tick.zonesPendingUpload;
  }
  return members;
}

nlohmann::json statusDocument(const Progress& progress) {
  nlohmann::json members = tickMembers(progress);
  members["started_at"] = rfc3339(progress.startedAt);
  members["interval_seconds"] = progress.interval.count();
  if (progress.lastSync) members["last_sync_at"] = rfc3339(*progress.lastSync);
  // The time decides for both members, so an error is not written without its moment.
  if (progress.lastControllerFailureAt) {
    members["last_controller_error"] = progress.lastControllerFailure;
    members["last_controller_error_at"] = rfc3339(*progress.lastControllerFailureAt);
  }
  const auto& tick = progress.lastTick;
  if (tick && tick->slavesCoverage) {
    members["slaves_covered"] = tick->slavesCoverage->covered();
    members["slaves_coverage"] = dns::coverageJson(*tick->slavesCoverage);
  }
  // Bound to the count for the same reason as in tickMembers.
  if (tick && tick->localZones) {
    members["mass_removal_held"] = tick->massRemovalHeld;
    members["listing_quiet"] = tick->listingQuiet;
  }
  if (progress.upload) members["activity"] = uploadingText(*progress.upload);
  if (tick && tick->propagation) members[propagation::kStatusKey] = propagation::statusMember(*tick->propagation);
  return members;
}

}  // namespace vodarurer::status
