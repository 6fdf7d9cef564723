#include "status/progress.h"

#include <fmt/format.h>

#include "support/textfmt.h"

namespace vodarurer::status {

void Progress::recordTick(const TickSummary& tick) {
  zonesUploaded += tick.zonesUploaded;
  zonesRemoved += tick.zonesRemoved;
  if (tick.synced) lastSync = tick.finishedAt;
  (tick.betweenTicks ? changeSyncs : ticks)++;
  if (!tick.betweenTicks || !lastTick) {
    lastTick = tick;
    return;
  }
  lastTick->localZones = tick.localZones;
  lastTick->listingComplete = tick.listingComplete;
  lastTick->holdingRemovals = tick.holdingRemovals;
  lastTick->pendingUploads = tick.pendingUploads;
}

void Progress::recordControllerFailure(const std::string& kind) {
  controllerFailures[kind]++;
  lastControllerFailure = kind;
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
  if (lastTick && lastTick->pendingUploads > 0) {
    line += fmt::format(", {} zones still to upload", lastTick->pendingUploads);
  }
  line += lastControllerFailure.empty() ? ", no controller errors"
                                        : ", last controller error: " + lastControllerFailure;
  return line;
}

}  // namespace vodarurer::status
