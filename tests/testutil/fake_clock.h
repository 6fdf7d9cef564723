#pragma once

#include <chrono>
#include <ctime>
#include <functional>
#include <mutex>
#include <vector>

#include "support/clock.h"
#include "support/wall_clock.h"

namespace vodarurer::testutil {

// A clock that never waits: a sleep is recorded and moves the clock on by
// its length, so code that waits sees the time it asked for pass at once.
// Safe to share between threads (removals back off on several at once).
class FakeClock : public support::Clock {
 public:
  TimePoint now() const override {
    std::lock_guard lock(mu_);
    return onNow ? onNow(current_) : current_;
  }
  void sleepFor(std::chrono::nanoseconds duration) const override {
    std::lock_guard lock(mu_);
    sleeps_.push_back(duration);
    current_ += std::chrono::duration_cast<TimePoint::duration>(duration);
  }

  // The wait ends at once, the clock moved on to its end, unless the token
  // is cancelled already.
  bool waitUntil(support::CancelToken& cancel, TimePoint when) const override {
    if (cancel.cancelled()) return true;
    {
      std::lock_guard lock(mu_);
      if (when > current_) {
        sleeps_.push_back(when - current_);
        current_ = when;
      }
    }
    return cancel.cancelled();
  }

  void advance(std::chrono::nanoseconds duration) {
    std::lock_guard lock(mu_);
    current_ += duration;
  }
  std::vector<std::chrono::nanoseconds> sleeps() const {
    std::lock_guard lock(mu_);
    return sleeps_;
  }
  void clearSleeps() {
    std::lock_guard lock(mu_);
    sleeps_.clear();
  }

  // When set, answers now() instead, given the clock's own time.
  std::function<TimePoint(TimePoint)> onNow;

 private:
  mutable std::mutex mu_;
  mutable TimePoint current_ = TimePoint(std::chrono::hours(1000));
  mutable std::vector<std::chrono::nanoseconds> sleeps_;
};

}  // namespace vodarurer::testutil

namespace vodarurer::testutil {

// A wall clock that goes with a fake clock: the moment given when it is
// made, plus however far the fake clock moved on since.
class FollowingWallClock : public support::WallClock {
 public:
  explicit FollowingWallClock(const FakeClock& clock, std::time_t start = 1767323045)
      : clock_(clock), clockStart_(clock.now()), start_(std::chrono::system_clock::from_time_t(start)) {}
  TimePoint now() const override {
    return start_ + std::chrono::duration_cast<TimePoint::duration>(clock_.now() - clockStart_);
  }

 private:
  const FakeClock& clock_;
  support::Clock::TimePoint clockStart_;
  TimePoint start_;
};

// The machine's time of day moved on by a while: files a test has just
// written look as if they had stood still for that long, as a server's
// configuration mostly has when it is read.
class LaterWallClock : public support::WallClock {
 public:
  explicit LaterWallClock(std::chrono::seconds later = std::chrono::hours(1)) : later_(later) {}
  TimePoint now() const override { return support::systemWallClock().now() + later_; }

 private:
  std::chrono::seconds later_;
};

// A wall clock stopped at one moment (by default 2026-01-02 03:04:05 UTC).
class FixedWallClock : public support::WallClock {
 public:
  explicit FixedWallClock(std::time_t when = 1767323045) : when_(std::chrono::system_clock::from_time_t(when)) {}
  TimePoint now() const override { return when_; }

 private:
  TimePoint when_;
};

}  // namespace vodarurer::testutil
