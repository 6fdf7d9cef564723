#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "propagation/summary.h"
#include "dns/coverage_verdict.h"
#include "support/error.h"

// The status file as a reader takes it: what the daemon wrote at its last
// tick (or while an upload goes on), with the times read back.
namespace vodarurer::status {

using TimePoint = std::chrono::system_clock::time_point;

struct Snapshot {
  // Always there: a file without them was not written by this daemon.
  TimePoint updatedAt{};
  long pid = 0;
  std::chrono::seconds interval{};

  std::string version{};
  std::optional<TimePoint> startedAt{};
  std::string backend{};  // empty while no engine is selected
  // Present once a tick compared a listing.
  std::optional<std::size_t> localZones{};
  std::optional<bool> listingComplete{}, holdingRemovals{}, massRemovalHeld{}, listingQuiet{};
  std::optional<bool> slavesCovered{};
  std::optional<dns::CoverageVerdict> slavesCoverage{};  // what "slaves_covered" stands on, per slave
  std::optional<TimePoint> lastSync{};
  std::string lastControllerError{};  // short diagnosis; empty when none yet
  std::optional<TimePoint> lastControllerErrorAt{};
  std::optional<std::size_t> pendingUploads{};
  std::string activity{};  // "uploading 420000 of 1000000 zones" while an upload goes on
  // What the propagation check found; none while it is off.
  std::optional<propagation::Summary> propagation{};
};

// Reads the file's text. A member of the wrong kind is an error, so that a
// damaged file is never taken for a healthy daemon.
Result<Snapshot> readSnapshot(const std::string& text);

}  // namespace vodarurer::status
