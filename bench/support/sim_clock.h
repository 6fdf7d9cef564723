#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <map>

#include "support/clock.h"

namespace vodarurer::bench {

// Simulated time for many agent loops running on threads of their own:
// time stands still while any of them works, and moves on to the nearest
// wake-up once every one of them waits. A fleet's hours pass in seconds,
// and the order of events is the one real time would give.
class SimClock : public support::Clock {
 public:
  explicit SimClock(int participants) : active_(participants) {}

  TimePoint now() const override;
  void sleepFor(std::chrono::nanoseconds duration) const override;
  // True (cancelled) once the run has ended.
  bool waitUntil(support::CancelToken& cancel, TimePoint when) const override;

  // Moves time on until `end`, then ends the run: every wait returns
  // cancelled, and each participant is expected to finish.
  void runUntil(TimePoint end);
  // A participant that stopped for good.
  void leave();

 private:
  // Each waiter sleeps on a signal of its own, so that moving time on
  // wakes only those whose time has come (a thousand loops woken at every
  // step would cost more than the run).
  struct Waiter {
    std::condition_variable wake;
  };
  bool everyoneWaits() const;

  mutable std::mutex mu_;
  mutable std::condition_variable driver_;
  TimePoint now_{};
  mutable std::multimap<TimePoint, Waiter*> wakeUps_;
  mutable int waiting_ = 0;
  int active_;
  bool ended_ = false;
};

}  // namespace vodarurer::bench
