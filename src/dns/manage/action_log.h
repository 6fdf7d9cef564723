#pragma once

#include <string>

#include "dns/manage/locations.h"
#include "support/error.h"
#include "support/system.h"

namespace vodarurer::dns::manage {

// The record of every change and every refused request, one line each:
// "<UTC time> action=<name> <details>". Writing it never fails an
// operation: its problems only reach the process log.
class ActionLog {
 public:
  // The system's clock stamps the entries; its file system makes the log's
  // folder.
  ActionLog(Locations locations, const support::System& system)
      : locations_(locations), clock_(&system.wallClock), files_(&system.files) {}

  void logAction(const std::string& action, const std::string& details) const;

  // Logs the refusal to the process log and adds a "reject-zone-request"
  // entry.
  void logRejectedZoneRequest(const std::string& requestAction, const std::string& rawZone,
                              const std::string& reason, const Error& err) const;

 private:
  Locations locations_;
  const support::WallClock* clock_;
  const support::FileSystem* files_;
};

}  // namespace vodarurer::dns::manage
