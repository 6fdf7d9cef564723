#pragma once

#include <string>

#include "dns/manage/locations.h"
#include "dns/manage/utc_time.h"
#include "support/error.h"

namespace vodarurer::dns::manage {

// The record of every change and every refused request, one line each:
// "<UTC time> action=<name> <details>". Writing it never fails an
// operation: its problems only reach the process log.
class ActionLog {
 public:
  ActionLog(Locations locations, WallClock now) : locations_(locations), now_(std::move(now)) {}

  void logAction(const std::string& action, const std::string& details) const;

  // Logs the refusal to the process log and adds a "reject-zone-request"
  // entry.
  void logRejectedZoneRequest(const std::string& requestAction, const std::string& rawZone,
                              const std::string& reason, const Error& err) const;

 private:
  Locations locations_;
  WallClock now_;
};

}  // namespace vodarurer::dns::manage
