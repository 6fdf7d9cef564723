#pragma once

#include <memory>
#include <string>
#include <vector>

#include "support/cancel.h"
#include "support/clock.h"
#include "support/error.h"

// Folders watched for changes to what they hold, on the machine's inotify.
// A folder rather than each file: a file renamed into place, a new file and
// a deleted one show there, and one watch covers every file in it.
namespace vodarurer::support {

struct FolderEvent {
  std::string folder;  // as it was added
  std::string name;    // the entry that changed; empty: the folder itself went away or moved
};

struct FolderEvents {
  bool cancelled = false;
  // Events were lost (the queue overflowed): what changed is not known.
  bool overflowed = false;
  std::vector<FolderEvent> events;
};

class FolderWatch {
 public:
  virtual ~FolderWatch() = default;
  // Watches the folder; fails as the system does (ENOSPC when the user's
  // watches are used up, ENOENT for a folder that went away).
  virtual Status add(const std::string& folder) = 0;
  virtual void remove(const std::string& folder) = 0;
  // Waits until something changed in a watched folder, the time point or
  // the cancellation, and tells what changed (nothing after a time-out).
  virtual FolderEvents wait(CancelToken& cancel, Clock::TimePoint until) = 0;
};

// Opens a watch: the machine's, or in tests one that fails on purpose.
class FolderWatcher {
 public:
  virtual ~FolderWatcher() = default;
  // Fails as the system does (EMFILE when the user's inotify instances are
  // used up, or a kernel without inotify).
  virtual Result<std::unique_ptr<FolderWatch>> open() const = 0;
};

const FolderWatcher& systemFolderWatcher();

}  // namespace vodarurer::support
