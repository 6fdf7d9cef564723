#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <list>
#include <mutex>

namespace vodarurer::support {

// A cancellation that one thread (the signal watcher) triggers and another
// (the agent's loop) waits on between ticks.
class CancelToken {
 public:
  // Lets a wait on something other than this token (a poll on a file
  // descriptor) end with the cancellation: while it lives, its `wake` runs
  // when the token is cancelled, or at once when it already is.
  class Wake {
   public:
    Wake(CancelToken& token, std::function<void()> wake) : token_(token) {
      std::lock_guard lock(token_.mu_);
      if (token_.cancelled_) {
        wake();
        return;
      }
      it_ = token_.wakes_.insert(token_.wakes_.end(), std::move(wake));
      registered_ = true;
    }
    ~Wake() {
      std::lock_guard lock(token_.mu_);
      if (registered_) token_.wakes_.erase(it_);
    }
    Wake(const Wake&) = delete;
    Wake& operator=(const Wake&) = delete;

   private:
    CancelToken& token_;
    std::list<std::function<void()>>::iterator it_;
    bool registered_ = false;
  };

  void cancel() {
    {
      std::lock_guard lock(mu_);
      if (!cancelled_) {
        for (auto& wake : wakes_) wake();
      }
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
  std::list<std::function<void()>> wakes_;
};

}  // namespace vodarurer::support
