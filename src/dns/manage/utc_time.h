#pragma once

#include <chrono>
#include <functional>
#include <string>

namespace vodarurer::dns::manage {

// The wall clock of zone management: serials, backup names, set-aside
// names and action-log lines are all stamped in UTC. Tests pass a fixed one.
using WallClock = std::function<std::chrono::system_clock::time_point()>;

WallClock systemWallClock();

// The moment in UTC through strftime(3), such as "%Y%m%d-%H%M%S".
std::string formatUTC(std::chrono::system_clock::time_point t, const char* strftimeFormat);

}  // namespace vodarurer::dns::manage
