#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>

// What the daemon has seen and done so far, for monitoring: the service
// manager's status line and the metrics file are drawn from it.
namespace vodarurer::status {

// One tick of the daemon.
struct TickSummary {
  std::string backend{};                  // display name; empty while no engine is selected
  std::optional<std::size_t> localZones{};  // set when the tick compared a listing
  bool listingComplete = false;           // meaningful with localZones
  bool holdingRemovals = false;           // meaningful with localZones
  std::optional<bool> slavesCovered{};      // set when the coverage was checked
  std::size_t zonesUploaded = 0;          // acknowledged by the controller, full re-uploads included
  std::size_t pendingUploads = 0;         // offered and not yet acknowledged, to be offered again
  std::size_t zonesRemoved = 0;           // reported as removed, stale ones included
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
  std::optional<TickSummary> lastTick;
  std::uint64_t ticks = 0;
  std::uint64_t changeSyncs = 0;  // syncs of changes between ticks
  std::uint64_t zonesUploaded = 0;
  std::uint64_t zonesRemoved = 0;
  std::map<std::string, std::uint64_t> controllerFailures;  // by short diagnosis
  std::string lastControllerFailure;                        // short diagnosis; empty when none yet
  std::optional<std::chrono::system_clock::time_point> lastSync;

  // A tick, or a sync of a change between ticks: that one tells of the
  // zones only, the rest of lastTick stays the tick's.
  void recordTick(const TickSummary& tick);
  void recordControllerFailure(const std::string& kind);

  // One line for the service manager, such as "BIND: 42 zones, last sync
  // 2026-07-25 07:49:03, not holding removals, last controller error: auth"
  // (", 3000 zones still to upload" while an upload goes on).
  std::string summaryLine() const;
};

}  // namespace vodarurer::status
