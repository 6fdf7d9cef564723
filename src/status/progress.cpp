#include "status/progress.h"

#include <fmt/format.h>

#include "support/textfmt.h"

namespace vodarurer::status {

std::string uploadingText(const UploadCount& upload) {
  return fmt::format("uploading {} of {} zones", upload.done, upload.total);
}

void Progress::recordTick(const TickSummary& tick) {
  zonesUploaded += tick.zonesUploaded;
  zonesRemoved += tick.zonesRemoved;
  // A successful sync is a tick whose heartbeat the controller answered (and
  // whose requests all went through). A sync of a change between ticks
  // sends no heartbeat: with nothing to send it asks the controller nothing,
  // so it cannot tell that the controller is there.
  if (tick.synced && !tick.betweenTicks) lastSync = tick.finishedAt;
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
  lastTick->listingQuiet = tick.listingQuiet;
  lastTick->zonesPendingUpload = tick.zonesPendingUpload;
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
  if (lastTick && lastTick->slavesCoverage && !lastTick->slavesCoverage->covered()) {
    line += lastTick->slavesCoverage->reloadPending() ? ", slaves not covered (reload pending)" : ", slaves not covered";
  }
  if (upload) line += ", " + uploadingText(*upload);
  line += lastControllerFailure.empty() ? ", no controller errors"
                                        : ", last controller error: " + lastControllerFailure;
  return line;
}

}  // namespace vodarurer::status
