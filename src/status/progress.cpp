#include "status/progress.h"

#include <fmt/format.h>

#include "status/rfc3339.h"
#include "support/textfmt.h"

namespace vodarurer::status {

std::string uploadingText(const UploadCount& upload) {
  return fmt::format("uploading {} of {} zones", upload.done, upload.total);
}

void Progress::recordTick(const TickSummary& tick) {
  zonesUploaded += tick.zonesUploaded;
  zonesRemoved += tick.zonesRemoved;
  if (tick.synced) lastSync = tick.finishedAt;
  upload = tick.upload;
  (tick.betweenTicks ? changeSyncs : ticks)++;
  if (!tick.betweenTicks || !lastTick) {
    lastTick = tick;
    return;
  }
  // A sync between ticks knows nothing of the slaves: the tick's word on
  // them stands.
  lastTick->localZones = tick.localZones;
  lastTick->listingComplete = tick.listingComplete;
  lastTick->holdingRemovals = tick.holdingRemovals;
  lastTick->massRemovalHeld = tick.massRemovalHeld;
}

void Progress::recordControllerFailure(const std::string& kind, std::chrono::system_clock::time_point at) {
  controllerFailures[kind]++;
  lastControllerFailure = kind;
  lastControllerFailureAt = at;
}

std::string Progress::summaryLine() const {
  std::string line;
  if (!lastTick) {
    line = "starting";
  } else if (lastTick->backend.empty()) {
    line = "no DNS engine selected";
  } else if (lastTick->localZones) {
    line = fmt::format("{}: {} zones", lastTick->backend, *lastTick->localZones);
  } else {
    line = lastTick->backend;
  }
  line += lastSync ? ", last sync " +
                         support::formatLocal(std::chrono::system_clock::to_time_t(*lastSync), "%Y-%m-%d %H:%M:%S")
                   : ", no sync yet";
  if (lastTick && lastTick->localZones) {
    line += lastTick->holdingRemovals ? ", holding removals" : ", not holding removals";
  }
  if (upload) line += ", " + uploadingText(*upload);
  line += lastControllerFailure.empty() ? ", no controller errors"
                                        : ", last controller error: " + lastControllerFailure;
  return line;
}

nlohmann::json Progress::statusMembers() const {
  nlohmann::json members = nlohmann::json::object();
  members["started_at"] = rfc3339(startedAt);
  members["interval_seconds"] = interval.count();
  if (lastSync) members["last_sync_at"] = rfc3339(*lastSync);
  if (lastControllerFailureAt) {
    members["last_controller_error"] = lastControllerFailure;
    members["last_controller_error_at"] = rfc3339(*lastControllerFailureAt);
  }
  if (lastTick && lastTick->slavesCoverage) {
    members["slaves_covered"] = lastTick->slavesCoverage->covered();
    members["slaves_coverage"] = dns::coverageJson(*lastTick->slavesCoverage);
  }
  if (lastTick && lastTick->localZones) members["mass_removal_held"] = lastTick->massRemovalHeld;
  if (upload) members["activity"] = uploadingText(*upload);
  return members;
}

}  // namespace vodarurer::status
