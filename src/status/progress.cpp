#include "status/progress.h"

#include <fmt/format.h>

#include "support/textfmt.h"

namespace vodarurer::status {

void Progress::recordTick(const TickSummary& tick) {
  ticks++;
  zonesUploaded += tick.zonesUploaded;
  zonesRemoved += tick.zonesRemoved;
  if (tick.synced) lastSync = tick.finishedAt;
  lastTick = tick;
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
