#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "dns/coverage_verdict.h"

// What the daemon has seen and done so far, for monitoring: the service
// manager's status line, the metrics file and the monitoring members of the
// status file are drawn from it.
namespace vodarurer::status {

// An upload of zones under way, which may go on over several ticks.
struct UploadCount {
  std::size_t done = 0;   // acknowledged since it began
  std::size_t total = 0;  // those acknowledged and those still to upload
};

// "uploading 420000 of 1000000 zones".
std::string uploadingText(const UploadCount& upload);

// One tick of the daemon.
struct TickSummary {
  std::string backend{};                  // display name; empty while no engine is selected
  std::optional<std::size_t> localZones{};  // set when the tick compared a listing
  bool listingComplete = false;           // meaningful with localZones
  bool holdingRemovals = false;           // meaningful with localZones
  // Held because too many of the known zones vanished at once, not for an
  // incomplete listing; meaningful with localZones.
  bool massRemovalHeld = false;
  // What the DNS server does for each slave; set when the coverage was checked.
  std::optional<dns::CoverageVerdict> slavesCoverage{};
  std::size_t zonesUploaded = 0;          // acknowledged by the controller, full re-uploads included
  std::size_t zonesRemoved = 0;           // reported as removed, stale ones included
  // Set while zones are still to upload when the tick ends: the upload goes
  // on at the next one.
  std::optional<UploadCount> upload{};
  // The tick compared a listing, and its heartbeat, uploads and removals
  // all succeeded.
  bool synced = false;
  std::chrono::duration<double> duration{};
  std::chrono::system_clock::time_point finishedAt{};
  // A sync of a change between ticks: the zones alone, no heartbeat and no
  // coverage check; synced then says its uploads and removals succeeded.
  bool betweenTicks = false;
};

struct Progress {
  std::chrono::system_clock::time_point startedAt{};
  std::chrono::seconds interval{};  // between two ticks, as the daemon runs them
  std::optional<TickSummary> lastTick;
  std::uint64_t ticks = 0;
  std::uint64_t changeSyncs = 0;  // syncs of changes between ticks
  std::uint64_t zonesUploaded = 0;
  std::uint64_t zonesRemoved = 0;
  std::map<std::string, std::uint64_t> controllerFailures;  // by short diagnosis
  std::string lastControllerFailure;                        // short diagnosis; empty when none yet
  std::optional<std::chrono::system_clock::time_point> lastControllerFailureAt;
  std::optional<std::chrono::system_clock::time_point> lastSync;
  std::optional<UploadCount> upload;  // the upload under way, as last told

  // A tick, or a sync of a change between ticks: that one tells of the
  // zones only, the rest of lastTick stays the tick's.
  void recordTick(const TickSummary& tick);
  void recordUpload(const UploadCount& count) { upload = count; }
  void recordControllerFailure(const std::string& kind, std::chrono::system_clock::time_point at);

  // One line for the service manager, such as "BIND: 42 zones, last sync
  // 2026-07-25 07:49:03, not holding removals, last controller error: auth"
  // (", uploading 420000 of 1000000 zones" while an upload goes on).
  std::string summaryLine() const;

  // The status file's members that tell what the daemon has seen over its
  // life, beside those of the last tick: "started_at", "interval_seconds",
  // "last_sync_at", "last_controller_error" and "last_controller_error_at",
  // "slaves_covered" with its detail "slaves_coverage", "mass_removal_held"
  // and "activity", each only once there is something to say.
  nlohmann::json statusMembers() const;
};

}  // namespace vodarurer::status
