#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace vodarurer::support {

// A cancellation that one thread (the signal watcher) triggers and another
// (the agent's loop) waits on between ticks.
class CancelToken {
 public:
  void cancel() {
    {
      std::lock_guard lock(mu_);
      cancelled_ = true;
    }
    cv_.notify_all();
  }

  bool cancelled() const {
    std::lock_guard lock(mu_);
    return cancelled_;
  }

  // Waits until the time point or the cancellation; true when cancelled.
  bool waitUntil(std::chrono::steady_clock::time_point when) {
    std::unique_lock lock(mu_);
    return cv_.wait_until(lock, when, [&] { return cancelled_; });
  }

 private:
  mutable std::mutex mu_;
  std::condition_variable cv_;
  bool cancelled_ = false;
};

}  // namespace vodarurer::support
