#pragma once

#include <cstdint>
#include <string>

#include "propagation/report.h"
#include "status/snapshot.h"

// The monitoring check on the status file, in the monitoring-plugins way:
// one line "VODARURER <STATE> - <text> | <performance data>" and the exit
// status 0, 1, 2 or 3 that Nagios, Icinga and Zabbix read.
namespace vodarurer::status {

enum class CheckState { ok = 0, warning = 1, critical = 2, unknown = 3 };

// In intervals of the daemon, as the status file gives it.
struct CheckThresholds {
  std::int64_t warning = 3;    // the last sync older than this is a warning
  std::int64_t critical = 10;  // ... and older than this is critical
  // A running daemon whose status file is older than this has stopped
  // working: critical.
  std::int64_t stale = 5;
  // Zones not served current by every slave: this many is a warning (0:
  // never). A count of zones, not of intervals.
  std::int64_t problemZones = propagation::kDefaultProblemZonesWarning;
};

struct CheckResult {
  CheckState state = CheckState::unknown;
  std::string line;  // without a line end
};

// Why the thresholds cannot be used; nothing when they can.
std::optional<std::string> thresholdsProblem(const CheckThresholds& limits);

// daemonRunning: whether the file's process id still names the daemon.
CheckResult checkSnapshot(const Snapshot& snapshot, bool daemonRunning, TimePoint now,
                          const CheckThresholds& limits);

// The check could not look at the daemon (no file, a damaged one, bad flags).
CheckResult unknownCheck(const std::string& why);

}  // namespace vodarurer::status
