#pragma once

#include <nlohmann/json.hpp>

#include "propagation/summary.h"
#include "support/error.h"

// The propagation check in the status file: one member, written after each
// round and read back by `vodarurer status`:
//
//   "propagation": {
//     "checked_at": "2026-07-25T07:49:03+02:00",
//     "zones": 100000,
//     "pairs": {"in_sync": 299990, "behind": 7, "missing": 3, ...},   every state, zone by slave
//     "problem_zones": 2,
//     "worst_lag_seconds": 720,                                        absent when no slave lacks a serial
//     "slaves": [{"slave": "192.0.2.1", "reachable": true, "zones": {...}},
//                {"slave": "192.0.2.3", "reachable": false, "unreachable_since": "...", "why": "timed out", ...}],
//     "problems": [{"zone": "a.example", "slave": "192.0.2.2", "state": "missing",
//                   "since": "...", "local_serial": 7, "reason": "REFUSED"}, ...],   at most 10, oldest first
//     "latest": [{"zone": "b.example", "slave": "192.0.2.1", "seconds": 2.5, "at": "..."}, ...],
//     "local_source": "127.0.0.1:53"
//   }
namespace vodarurer::propagation {

inline constexpr const char* kStatusKey = "propagation";

nlohmann::json statusMember(const Summary& summary);

// What the member says; an error when a part of it is not of its kind, so
// that a damaged file is never read as a healthy check. The histograms and
// the round's work are not in the file.
Result<Summary> readStatusMember(const nlohmann::json& member);

}  // namespace vodarurer::propagation
