#pragma once

#include <chrono>

#include "support/cancel.h"

namespace vodarurer::support {

// Time as the program reads and waits it. The real one is the monotonic
// clock and the thread's own sleep; tests pass one that records the waits
// instead of waiting them out.
class Clock {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;
  virtual ~Clock() = default;
  virtual TimePoint now() const = 0;
  virtual void sleepFor(std::chrono::nanoseconds duration) const = 0;
  // Waits until the time point or the cancellation; true when cancelled.
  virtual bool waitUntil(CancelToken& cancel, TimePoint when) const = 0;
};

const Clock& systemClock();

}  // namespace vodarurer::support
