#pragma once

#include <chrono>

namespace vodarurer::support {

// The time of day, as backups, serials and set-aside files are stamped
// with it. Tests pass a fixed one.
class WallClock {
 public:
  using TimePoint = std::chrono::system_clock::time_point;
  virtual ~WallClock() = default;
  virtual TimePoint now() const = 0;
};

const WallClock& systemWallClock();

}  // namespace vodarurer::support
