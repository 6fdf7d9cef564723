#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "propagation/summary.h"

#include "dns/coverage_verdict.h"

// What the daemon has seen and done so far, for monitoring: the service
// manager's status line, the metrics file and the status file
// (document.h) are drawn from it.
namespace vodarurer::status {

// An upload of zones under way, which may go on over several ticks.
struct UploadCount {
  std::size_t done = 0;   // acknowledged since it began
  std::size_t total = 0;  // those acknowledged and those still to upload
};

// "uploading 420000 of 1000000 zones".
std::string uploadingText(const UploadCount& upload);

// One tick of the daemon: what it saw and did, as the loop hands it on.
struct TickSummary {
  std::string backend{};                  // display name; empty while no engine is selected
  std::optional<std::size_t> localZones{};  // set when the tick compared a listing
  bool listingComplete = false;           // meaningful with localZones
  bool holdingRemovals = false;           // meaningful with localZones
  // Held because too many of the known zones vanished at once, not for an
  // incomplete listing; meaningful with localZones.
  bool massRemovalHeld = false;
  // What the listing read stood still (no file written while or just
  // before it read them); held when not; meaningful with localZones.
  bool listingQuiet = true;
  // Offered to the controller and not yet acknowledged when the sync ended;
  // meaningful with localZones.
  std::size_t zonesPendingUpload = 0;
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
  // What the propagation check has found, as of the tick's round; none while
  // the check is off, and in a sync between ticks (which runs no round).
  std::optional<propagation::Summary> propagation{};
};

struct Progress {
  std::string version{};  // the daemon's own
  std::chrono::system_clock::time_point startedAt{};
  std::chrono::seconds interval{};  // between two ticks, as the daemon runs them
  // The engine start-up chose (display name; empty for none): what the
  // status says of the engine until the first tick ends, which may take a
  // long first upload.
  std::string engine{};
  std::optional<TickSummary> lastTick{};
  std::uint64_t ticks = 0;
  std::uint64_t changeSyncs = 0;  // syncs of changes between ticks
  std::uint64_t zonesUploaded = 0;
  std::uint64_t zonesRemoved = 0;
  std::map<std::string, std::uint64_t> controllerFailures{};  // by short diagnosis
  std::string lastControllerFailure{};                      // short diagnosis; empty when none yet
  std::optional<std::chrono::system_clock::time_point> lastControllerFailureAt{};
  // The last tick that synced; a sync between ticks never moves it.
  std::optional<std::chrono::system_clock::time_point> lastSync{};
  std::optional<UploadCount> upload{};  // the upload under way, as last told

  // A tick, or a sync of a change between ticks: that one tells of the
  // zones only, the rest of lastTick stays the tick's.
  void recordTick(const TickSummary& tick);
  void recordUpload(const UploadCount& count) { upload = count; }
  void recordControllerFailure(const std::string& kind, std::chrono::system_clock::time_point at);

  // One line for the service manager, such as "BIND: 42 zones, last sync
  // 2026-07-25 07:49:03, not holding removals, last controller error: auth"
  // (", slaves not covered" after a coverage check that found them not, with
  // " (reload pending)" when the server has yet to take up the edit;
  // ", uploading 420000 of 1000000 zones" while an upload goes on).
  std::string summaryLine() const;
};

}  // namespace vodarurer::status
