#pragma once

#include <nlohmann/json.hpp>

#include "status/progress.h"

// The status file's members, drawn from what the daemon has seen and done
// (progress.h): the one place that names them. The writer (status.h) adds
// "updated_at" and "pid"; the reader (snapshot.h) takes them back.
namespace vodarurer::status {

// What the latest tick said: "version" always; "backend" while an engine is
// selected (before the first tick ends, the one start-up chose);
// "local_zones", "listing_complete", "holding_removals" and
// "zones_pending_upload" once a tick compared a listing (a sync of a change
// between ticks tells them anew).
nlohmann::json tickMembers(const Progress& progress);

// The tick's members, and those that tell of the daemon's life:
// "started_at", "interval_seconds", "last_sync_at", "last_controller_error"
// and "last_controller_error_at", "slaves_covered" with its detail
// "slaves_coverage", "mass_removal_held", "listing_quiet" and "activity",
// each only once there is something to say.
nlohmann::json statusDocument(const Progress& progress);

}  // namespace vodarurer::status
