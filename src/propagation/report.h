#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "propagation/summary.h"

// The propagation check as `vodarurer status` and its --check tell it.
namespace vodarurer::propagation {

// The line of `vodarurer status`, without a line end:
//   "propagation: 3 zones at 2 slaves: 5 in sync, 1 missing; 1 problem zone,
//    worst lag 6m0s: a.example missing (REFUSED) at 192.0.2.2 for 6m0s"
// and "; slave 192.0.2.3 unreachable (timed out) for 2m0s" for each slave
// that does not answer. "propagation: not checked yet" before the first
// round.
std::string statusLine(const Summary& summary, WallTime now);

// status --check: WARNING when at least this many zones are problems; 0
// never warns.
inline constexpr std::int64_t kDefaultProblemZonesWarning = 1;
inline constexpr const char* kProblemZonesFlag = "problem-zones";
inline constexpr const char* kProblemZonesFlagHelp =
    "with --check: WARNING when at least this many zones are not served current by every slave (0: never)";

struct PropagationCheck {
  bool warning = false;
  std::string problem;  // for the check's line when it warns: "2 zones not served current by every slave"
  std::string perfData;  // " problem_zones=2;1;;0 worst_lag=720s;;;0"
};

PropagationCheck checkPropagation(const Summary& summary, std::int64_t warnAt);

}  // namespace vodarurer::propagation
