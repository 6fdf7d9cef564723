/*
 * Supplies the process-wide real clocks behind the Clock and WallClock interfaces.
 */
#include "support/clock.h"
#include "support/wall_clock.h"

#include <thread>

namespace vodarurer::support {

namespace {

// Holds no state, so threads can share one object.
class SystemClock final : public Clock {
 public:
  TimePoint now() const override { return std::chrono::steady_clock::now(); }
  void sleepFor(std::chrono::nanoseconds duration) const override { std::this_thread::sleep_for(duration); }
  // Unlike sleepFor, this ends early when the token is cancelled.
  bool waitUntil(CancelToken& cancel, TimePoint when) const override { return cancel.waitUntil(when); }
};

// Follows the system's date and can jump when that is set, so it does not suit measuring waits.
class SystemWallClock final : public WallClock {
 public:
  TimePoint now() const override { return std::chrono::system_clock::now(); }
};

}  // namespace

const Clock& systemClock() {
  // Created on first use, which C++ makes thread-safe, so the reference can be kept.
  static const SystemClock clock;
  return clock;
}

const WallClock& systemWallClock() {
  static const SystemWallClock clock;
  return clock;
}

}  // namespace vodarurer::support
