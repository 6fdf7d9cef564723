#pragma once

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "support/cancel.h"
#include "support/system.h"
#include "support/watch_list.h"

// Between ticks, the zones are synced when what the listing read changes.
// The folders that hold it are watched, and a change counts when a name
// that matters holds something else than the latest listing read: the
// daemon's own edit of named.conf, made before the tick's listing, counts
// for nothing. Changes are taken together: a sync waits for a quiet spell,
// never longer than a bound after the first change, and listings start at
// least a second apart. When the folders cannot be watched, the ticks alone
// sync, as they always do; that is logged once, and the next listing tries
// again.
namespace vodarurer::agent {

// No further change for this long ends a burst of changes.
inline constexpr std::chrono::milliseconds kQuietSpell{300};
// A sync waits no longer than this after the first change of a burst.
inline constexpr std::chrono::milliseconds kLongestWait{2000};
// The least time between the starts of two listings.
inline constexpr std::chrono::milliseconds kListingsApart{1000};

class ChangeWatch {
 public:
  // Disabled, it never watches and says so once.
  ChangeWatch(const support::System& system, bool enabled) : system_(system), enabled_(enabled) {}

  // A listing starts: what changed so far is its to see.
  void listingStarts();
  // What the listing read; followed from the next wait on.
  void listed(std::shared_ptr<const support::WatchList> sources);
  // When a sync is due for what changed; none while nothing did.
  std::optional<support::Clock::TimePoint> syncDue() const;
  // The path of the first change since the latest listing started.
  const std::string& firstChange() const { return firstPath_; }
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
  void changed(const std::string& path);

  support::System system_;
  const bool enabled_;
  std::shared_ptr<const support::WatchList> sources_ = std::make_shared<support::WatchList>();
  bool followed_ = true;  // the watch follows sources_, or gave up on them
  std::unique_ptr<support::FolderWatch> watch_;
  std::map<std::string, std::size_t> watched_;  // folder -> its index in sources_
  State state_ = State::starting;
  std::string unwatched_;  // the sources' note, as last logged
  std::optional<support::Clock::TimePoint> first_, last_, listingStarted_;
  std::string firstPath_;
};

}  // namespace vodarurer::agent
