#include "agent/change_watch.h"

#include <algorithm>
#include <cerrno>

#include <fmt/format.h>

#include "logging/logging.h"
#include "support/files.h"
#include "support/glob.h"
#include "support/textfmt.h"

namespace vodarurer::agent {

void ChangeWatch::listingStarts() {
  first_.reset();
  last_.reset();
  firstPath_.clear();
  changedNames_.clear();
  folderChanged_ = false;
  readAgain_.reset();
  listingStarted_ = system_.clock.now();
}

// A null list becomes an empty one, so the other methods can dereference sources_ untested.
void ChangeWatch::listed(std::shared_ptr<const support::WatchList> sources) {
  sources_ = sources ? std::move(sources) : std::make_shared<support::WatchList>();
  followed_ = false;
}

bool ChangeWatch::changedSinceListing() {
  if (watch_) {
    support::CancelToken never;
    take(watch_->wait(never, system_.clock.now()));
  }
  return first_.has_value();
}

void ChangeWatch::readAgainAt(support::Clock::TimePoint at, std::string why) {
  if (!enabled_) return;
  if (readAgain_ && *readAgain_ <= at) return;
  readAgain_ = at;
  readAgainWhy_ = std::move(why);
}

std::optional<support::Clock::TimePoint> ChangeWatch::syncDue() const {
  std::optional<support::Clock::TimePoint> due = readAgain_;
  if (first_) {
    const auto forChanges = std::min(*last_ + kQuietSpell, *first_ + kLongestWait);
    due = due ? std::min(*due, forChanges) : forChanges;
  }
  if (due && listingStarted_) due = std::max(*due, *listingStarted_ + kListingsApart);
  return due;
}

std::optional<ChangeWatch::Due> ChangeWatch::dueFor() {
  if (readAgain_ && *readAgain_ <= system_.clock.now()) return Due{readAgainWhy_, true};
  if (!first_) return std::nullopt;
  if (folderChanged_) return Due{firstPath_ + " changed"};
  for (const auto& [folder, name] : changedNames_) {
    if (sources_->changed(system_.files, folder, name)) return Due{firstPath_ + " changed"};
  }
  // Every change undone by now: nothing to list.
  first_.reset();
  last_.reset();
  changedNames_.clear();
  return std::nullopt;
}

bool ChangeWatch::waitUntil(support::CancelToken& cancel, support::Clock::TimePoint until) {
  if (!enabled_ && state_ == State::starting) {
    logging::write("[watch] watch_changes is off: new zones wait for the next tick");
    state_ = State::ticksOnly;
  }
  if (enabled_ && !followed_) follow();
  // A change found as the watch arms (made before a folder was watched, so
  // that no event will tell of it) is due like any other: the wait ends then.
  if (const auto due = syncDue()) until = std::min(until, *due);
  if (!watch_) return system_.clock.waitUntil(cancel, until);
  if (system_.clock.now() >= foldersCheckedAt_ + kFoldersCheckedEvery) checkFolders();
  if (!watch_) return system_.clock.waitUntil(cancel, until);
  const support::FolderEvents events = watch_->wait(cancel, std::min(until, foldersCheckedAt_ + kFoldersCheckedEvery));
  if (events.cancelled) return true;
  take(events);
  return false;
}

std::optional<support::FileIdentity> ChangeWatch::folderIdentity(const std::string& path) const {
  auto info = system_.files.stat(path);
  if (!info || info->kind != support::FileInfo::Kind::directory) return std::nullopt;
  return info->identity;
}

void ChangeWatch::follow() {
  followed_ = true;
  if (sources_->unwatched != unwatched_) {
    unwatched_ = sources_->unwatched;
    if (!unwatched_.empty()) logging::write("[watch] " + unwatched_);
  }
  const auto& folders = sources_->folders();
  if (folders.empty()) {
    watch_.reset();
    watched_.clear();
    return;
  }
  if (!watch_) {
    auto opened = system_.folderWatcher.open();
    if (!opened) return stop("cannot watch for changes: " + opened.error().message());
    watch_ = std::move(*opened);
    foldersCheckedAt_ = system_.clock.now();
  }
  std::map<std::string, std::optional<support::FileIdentity>> wanted;
  for (const auto& folder : folders) wanted.emplace(folder.path, std::nullopt);
  for (const auto& [path, _] : watched_) {
    if (!wanted.contains(path)) watch_->remove(path);
  }
  std::vector<std::size_t> added;
  for (auto it = wanted.begin(); it != wanted.end();) {
    auto& [path, folder] = *it;
    if (auto known = watched_.find(path); known != watched_.end()) {
      folder = known->second;
      ++it;
      continue;
    }
    folder = folderIdentity(path);
    if (auto st = watch_->add(path); !st) {
      if (!st.error().is(ENOENT)) return stop("cannot watch " + path + ": " + st.error().message());
      // Gone since the listing read it: the next listing reads what is there now.
      changed(path);
      it = wanted.erase(it);
      continue;
    }
    added.push_back(*sources_->folderIndex(path));
    ++it;
  }
  watched_ = std::move(wanted);
  // No event told of what changed in a folder before it was watched.
  for (const std::size_t i : added) {
    for (const auto& [name, _] : folders[i].names) check(i, name);
    if (folders[i].patterns.empty()) continue;
    if (auto listed = system_.files.list(folders[i].path)) {
      for (const auto& name : *listed) check(i, name);
    }
  }
  if (state_ != State::watching) {
    logging::print("[watch] watching {} folder(s) of what the zone listing reads: a change is synced within seconds",
                   watched_.size());
    state_ = State::watching;
  }
}

// A watch stays with the folder it was put on. A link to the folder
// swapped for one to another, or a file system mounted over it, leaves it
// on a folder the path no longer leads to, and no event says so: the path
// is watched again, and what it holds now is synced.
void ChangeWatch::checkFolders() {
  foldersCheckedAt_ = system_.clock.now();
  for (auto it = watched_.begin(); it != watched_.end();) {
    auto& [path, folder] = *it;
    const auto now = folderIdentity(path);
    if (now == folder) {
      ++it;
      continue;
    }
    watch_->remove(path);
    if (!now) {
      it = watched_.erase(it);
      changed(path);
      continue;
    }
    if (auto st = watch_->add(path); !st) {
      return stop("lost the watch of " + path + ", which is another folder now: " + st.error().message());
    }
    logging::print(
        "[watch] {} is another folder now (a link swapped, or a file system mounted over it): watching it "
        "again",
        support::logText(path));
    folder = now;
    changed(path);
    ++it;
  }
}

// watched_ must be emptied with the watch, or the next follow() would take its folders for watched
// and not add them to the new one. The log line appears only on entering ticksOnly, not at each
// failed retry.
void ChangeWatch::stop(const std::string& why) {
  watch_.reset();
  watched_.clear();
  if (state_ != State::ticksOnly) logging::write("[watch] " + why + " — new zones wait for the next tick");
  state_ = State::ticksOnly;
}

void ChangeWatch::take(const support::FolderEvents& events) {
  if (events.overflowed) return stop("too many changes at once: events were lost");
  for (const auto& event : events.events) {
    auto it = watched_.find(event.folder);
    if (it == watched_.end()) continue;
    if (!event.name.empty()) {
      // Looked up in the latest sources: a listing since the watch was set
      // up may have read other folders.
      if (const auto folder = sources_->folderIndex(event.folder)) check(*folder, event.name);
      continue;
    }
    // The folder went away or moved: the next listing says what is there now.
    watch_->remove(event.folder);
    watched_.erase(it);
    changed(event.folder);
  }
}

void ChangeWatch::check(std::size_t folder, std::string_view name) {
  if (sources_->changed(system_.files, folder, name)) {
    changed(support::joinPath(sources_->folders()[folder].path, name), std::pair(folder, std::string(name)));
  }
}

void ChangeWatch::changed(const std::string& path, std::optional<std::pair<std::size_t, std::string>> name) {
  const auto now = system_.clock.now();
  if (!first_) {
    first_ = now;
    firstPath_ = path;
  }
  last_ = now;
  if (name) {
    changedNames_.insert(std::move(*name));
  } else {
    folderChanged_ = true;
  }
}

}  // namespace vodarurer::agent
