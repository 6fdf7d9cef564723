/*
 * Plays a watcher's scripted happenings to whichever watch waits, moving the fake clock instead of
 * sleeping. The watches keep their state in the watcher that opened them, so it must outlive them.
 */
#include "testutil/fake_folder_watch.h"

namespace vodarurer::testutil {

namespace {

class FakeFolderWatch : public support::FolderWatch {
 public:
  FakeFolderWatch(const FakeFolderWatcher& watcher, FakeClock& clock) : watcher_(watcher), clock_(clock) {
    // A new watch starts with no folders; the added list goes on growing across watches.
    watcher_.watched.clear();
  }

  Status add(const std::string& folder) override {
    if (auto f = watcher_.addFails.find(folder); f != watcher_.addFails.end()) return fail(f->second);
    watcher_.watched.insert(folder);
    watcher_.added.push_back(folder);
    return {};
  }
  void remove(const std::string& folder) override { watcher_.watched.erase(folder); }

  support::FolderEvents wait(support::CancelToken& cancel, support::Clock::TimePoint until) override {
    auto& script = watcher_.script;
    if (cancel.cancelled()) return {.cancelled = true};
    // A happening due exactly at the deadline is still told; a later one stays in the script.
    if (script.empty() || script.front().at > until) return {.cancelled = clock_.waitUntil(cancel, until)};
    FakeFolderWatcher::Happening next = std::move(script.front());
    script.pop_front();
    // An overdue happening leaves the clock where it is.
    if (next.at > clock_.now()) clock_.advance(next.at - clock_.now());
    next.change();
    return {.cancelled = false, .overflowed = next.overflow, .events = std::move(next.events)};
  }

 private:
  const FakeFolderWatcher& watcher_;
  FakeClock& clock_;
};

}  // namespace

Result<std::unique_ptr<support::FolderWatch>> FakeFolderWatcher::open() const {
  if (openFails) return fail(*openFails);
  opened++;
  return std::make_unique<FakeFolderWatch>(*this, clock_);
}

}  // namespace vodarurer::testutil
