/*
 * Advances simulated time in jumps. Participants register wake-ups in waitUntil, while runUntil
 * sleeps until all active ones wait, then moves now_ to the earliest wake-up and signals those
 * due. A finished participant must call leave(), or the driver would wait for it forever.
 */
#include "support/sim_clock.h"

namespace vodarurer::bench {

support::Clock::TimePoint SimClock::now() const {
  std::lock_guard lock(mu_);
  return now_;
}

void SimClock::sleepFor(std::chrono::nanoseconds duration) const {
  support::CancelToken never;
  waitUntil(never, now() + duration);
}

bool SimClock::waitUntil(support::CancelToken&, TimePoint when) const {
  std::unique_lock lock(mu_);
  if (ended_) return true;
  if (when <= now_) return false;
  Waiter self;
  const auto entry = wakeUps_.emplace(when, &self);
  waiting_++;
  driver_.notify_one();
  self.wake.wait(lock, [&] { return ended_ || now_ >= when; });
  // Until this entry goes, everyoneWaits() stays false for a due waiter, which holds time still.
  // It also points into this stack frame, so it must go before returning.
  wakeUps_.erase(entry);
  waiting_--;
  driver_.notify_one();
  return ended_;
}

bool SimClock::everyoneWaits() const {
  // A participant woken for the present time has not run yet.
  return waiting_ == active_ && (wakeUps_.empty() || wakeUps_.begin()->first > now_);
}

void SimClock::runUntil(TimePoint end) {
  std::unique_lock lock(mu_);
  for (;;) {
    driver_.wait(lock, [&] { return everyoneWaits(); });
    if (wakeUps_.empty() || wakeUps_.begin()->first > end) break;
    now_ = wakeUps_.begin()->first;
    for (auto it = wakeUps_.begin(); it != wakeUps_.end() && it->first <= now_; ++it) it->second->wake.notify_one();
  }
  now_ = end;
  ended_ = true;
  for (auto& [when, waiter] : wakeUps_) waiter->wake.notify_one();
}

void SimClock::leave() {
  std::lock_guard lock(mu_);
  active_--;
  driver_.notify_one();
}

}  // namespace vodarurer::bench
