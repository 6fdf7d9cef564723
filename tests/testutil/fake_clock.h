#pragma once

#include <chrono>
#include <functional>
#include <vector>

#include "support/clock.h"

namespace vodarurer::testutil {

// A clock that never waits: a sleep is recorded and moves the clock on by
// its length, so code that waits sees the time it asked for pass at once.
class FakeClock : public support::Clock {
 public:
  TimePoint now() const override {
    if (onNow) return onNow(current_);
    return current_;
  }
  void sleepFor(std::chrono::nanoseconds duration) const override {
    sleeps_.push_back(duration);
    current_ += std::chrono::duration_cast<TimePoint::duration>(duration);
  }

  void advance(std::chrono::nanoseconds duration) { current_ += duration; }
  const std::vector<std::chrono::nanoseconds>& sleeps() const { return sleeps_; }
  void clearSleeps() { sleeps_.clear(); }

  // When set, answers now() instead, given the clock's own time.
  std::function<TimePoint(TimePoint)> onNow;

 private:
  mutable TimePoint current_ = TimePoint(std::chrono::hours(1000));
  mutable std::vector<std::chrono::nanoseconds> sleeps_;
};

}  // namespace vodarurer::testutil
