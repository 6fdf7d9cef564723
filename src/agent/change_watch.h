#pragma once

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>

#include "support/cancel.h"
#include "support/system.h"
#include "support/watch_list.h"

// Between ticks, the zones are synced when what the listing read changes.
// The folders that hold it are watched, and a change counts when a name
// that matters holds something else than the latest listing read: the
// daemon's own edit of named.conf, made before the tick's listing, a file
// touched or written again with its own bytes count for nothing. Changes
// are taken together: a sync waits for a quiet spell, never longer than a
// bound after the first change, and listings start at least a second
// apart. A listing may also ask to be read again at a later time, although
// nothing changed (its files were still being written; a zone it misses
// must be missed again). A watched folder that is no longer the folder its
// path leads to (a link to it swapped, a file system mounted over it) is
// watched again, and the change synced. When the folders cannot be
// watched, the ticks alone sync, as they always do; that is logged once,
// and the next listing tries again.
namespace vodarurer::agent {

// No further change for this long ends a burst of changes.
inline constexpr std::chrono::milliseconds kQuietSpell{300};
// A sync waits no longer than this after the first change of a burst.
inline constexpr std::chrono::milliseconds kLongestWait{2000};
// The least time between the starts of two listings.
inline constexpr std::chrono::milliseconds kListingsApart{1000};
// How often the watched folders are checked to be the ones their paths
// lead to: a mount or a swapped link tells no watch of it.
inline constexpr std::chrono::seconds kFoldersCheckedEvery{5};

class ChangeWatch {
 public:
  // Disabled, it never watches and says so once.
  ChangeWatch(const support::System& system, bool enabled) : system_(system), enabled_(enabled) {}

  // A listing starts: what changed so far is its to see.
  void listingStarts();
  // What the listing read; followed from the next wait on.
  void listed(std::shared_ptr<const support::WatchList> sources);
  // Whether something the latest listing read changed since it started, as
  // far as the watch open since the waits before has told by now (events
  // waiting are taken first). Opens no watch.
  bool changedSinceListing();
  // The zones are to be read again then, though nothing changed; `why`
  // goes into the log line of that sync. Ignored when disabled.
  void readAgainAt(support::Clock::TimePoint at, std::string why);
  // When a sync is due; none while nothing changed and no reading is asked for.
  std::optional<support::Clock::TimePoint> syncDue() const;
  // The sync due now: what to say it syncs ("<path> changed", or why it
  // reads again) and whether it is a reading asked for; none when it is no
  // longer wanted (every name that changed holds again what the listing
  // read: a file written back, a rewrite with the same bytes).
  struct Due {
    std::string why;
    bool readAgain = false;
  };
  std::optional<Due> dueFor();
  // Waits until the time point or the cancellation, taking in what changes
  // on the way; true when cancelled.
  bool waitUntil(support::CancelToken& cancel, support::Clock::TimePoint until);

 private:
  enum class State { starting, watching, ticksOnly };

  // Watches the folders of the latest sources, keeping those watched already.
  void follow();
  // Stops watching: the ticks alone sync, until the next listing tries again.
  void stop(const std::string& why);
  void take(const support::FolderEvents& events);
  // Whether a name of the folder (sources_ index) changed since the listing.
  void check(std::size_t folder, std::string_view name);
  void changed(const std::string& path, std::optional<std::pair<std::size_t, std::string>> name = std::nullopt);
  // Each watched folder still the one its path leads to, or watched anew.
  void checkFolders();
  std::optional<support::FileIdentity> folderIdentity(const std::string& path) const;

  support::System system_;
  const bool enabled_;
  std::shared_ptr<const support::WatchList> sources_ = std::make_shared<support::WatchList>();
  bool followed_ = true;  // the watch follows sources_, or gave up on them
  std::unique_ptr<support::FolderWatch> watch_;
  // By folder path: which folder the path led to when it was watched.
  std::map<std::string, std::optional<support::FileIdentity>> watched_;
  State state_ = State::starting;
  std::string unwatched_;  // the sources' note, as last logged
  std::optional<support::Clock::TimePoint> first_, last_, listingStarted_;
  std::string firstPath_;
  // The names that changed since the listing (folder index in sources_,
  // name); a folder's own change has none and always stands.
  std::set<std::pair<std::size_t, std::string>> changedNames_;
  bool folderChanged_ = false;
  std::optional<support::Clock::TimePoint> readAgain_;
  std::string readAgainWhy_;
  support::Clock::TimePoint foldersCheckedAt_{};
};

}  // namespace vodarurer::agent
