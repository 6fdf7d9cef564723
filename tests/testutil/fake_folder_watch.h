#pragma once

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "support/folder_watch.h"
#include "testutil/fake_clock.h"

namespace vodarurer::testutil {

// Folder watches on a fake clock: what happens to the folders is scripted,
// each happening at a time of the clock, and a wait that reaches it moves
// the clock there, makes the change and tells of it. Opening and watching
// fail as told, as running out of inotify instances or watches does.
class FakeFolderWatcher : public support::FolderWatcher {
 public:
  struct Happening {
    support::Clock::TimePoint at;
    std::function<void()> change = [] {};  // made when it happens (files written, say)
    std::vector<support::FolderEvent> events{};
    bool overflow = false;
  };

  explicit FakeFolderWatcher(FakeClock& clock) : clock_(clock) {}

  // Taken in time order by whichever watch waits, happening or not while
  // none is open.
  mutable std::deque<Happening> script;
  std::optional<Error> openFails;
  std::map<std::string, Error> addFails;  // by folder

  mutable int opened = 0;
  mutable std::set<std::string> watched;  // by the watch open last
  mutable std::vector<std::string> added;  // every folder a watch was put on, in order

  Result<std::unique_ptr<support::FolderWatch>> open() const override;

 private:
  FakeClock& clock_;
};

}  // namespace vodarurer::testutil
