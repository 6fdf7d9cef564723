#include "agent/change_watch.h"

#include <algorithm>
#include <cerrno>

#include <fmt/format.h>

#include "logging/logging.h"
#include "support/files.h"
#include "support/glob.h"

namespace vodarurer::agent {

void ChangeWatch::listingStarts() {
  first_.reset();
  last_.reset();
  firstPath_.clear();
  listingStarted_ = system_.clock.now();
}

void ChangeWatch::listed(std::shared_ptr<const support::WatchList> sources) {
  sources_ = sources ? std::move(sources) : std::make_shared<support::WatchList>();
  followed_ = false;
}

std::optional<support::Clock::TimePoint> ChangeWatch::syncDue() const {
  if (!first_) return std::nullopt;
  auto due = std::min(*last_ + kQuietSpell, *first_ + kLongestWait);
  if (listingStarted_) due = std::max(due, *listingStarted_ + kListingsApart);
  return due;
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
  const support::FolderEvents events = watch_->wait(cancel, until);
  if (events.cancelled) return true;
  take(events);
  return false;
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
  }
  std::map<std::string, std::size_t> wanted;
  for (std::size_t i = 0; i < folders.size(); i++) wanted.emplace(folders[i].path, i);
  for (const auto& [path, _] : watched_) {
    if (!wanted.contains(path)) watch_->remove(path);
  }
  std::vector<std::size_t> added;
  for (auto it = wanted.begin(); it != wanted.end();) {
    const auto& [path, index] = *it;
    if (watched_.contains(path)) {
      ++it;
      continue;
    }
    if (auto st = watch_->add(path); !st) {
      if (!st.error().is(ENOENT)) return stop("cannot watch " + path + ": " + st.error().message());
      // Gone since the listing read it: the next listing reads what is there now.
      changed(path);
      it = wanted.erase(it);
      continue;
    }
    added.push_back(index);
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
      check(it->second, event.name);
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
    changed(support::joinPath(sources_->folders()[folder].path, name));
  }
}

void ChangeWatch::changed(const std::string& path) {
  const auto now = system_.clock.now();
  if (!first_) {
    first_ = now;
    firstPath_ = path;
  }
  last_ = now;
}

}  // namespace vodarurer::agent
