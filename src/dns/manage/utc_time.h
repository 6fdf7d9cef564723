#pragma once

#include <chrono>
#include <functional>

namespace vodarurer::dns::manage {

// The wall clock of zone management: serials, backup names, set-aside
// names and action-log lines are all stamped in UTC. Tests pass a fixed one.
using WallClock = std::function<std::chrono::system_clock::time_point()>;

WallClock systemWallClock();

}  // namespace vodarurer::dns::manage
