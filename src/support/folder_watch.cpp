/*
 * Reports changes in folders by turning inotify's queue into FolderEvents. open creates an inotify
 * descriptor and an eventfd and hands both to an InotifyWatch; add and remove maintain the maps
 * between paths and watch numbers, and wait polls both descriptors before readEvents translates
 * queued records back into the added paths. The maps have no lock, so add, remove and wait must
 * not overlap; the cancellation callback only writes to the eventfd, which ends the poll.
 */
#include "support/folder_watch.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <map>

namespace vodarurer::support {

namespace {

// What may change which file a name leads to or what it holds; reading and
// opening are left out, so that the listing itself is never seen.
constexpr std::uint32_t kEvents = IN_MODIFY | IN_CLOSE_WRITE | IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO |
                                  IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR | IN_EXCL_UNLINK;
// These bits concern the folder itself, not an entry in it. The kernel sends IN_IGNORED and
// IN_UNMOUNT without being asked, so they are absent from kEvents.
constexpr std::uint32_t kFolderGone = IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT;

// The system's words for a limit say nothing of which one ran out.
Error limitError(const std::string& context, int err, const char* limit) {
  Error e = Error::fromErrno(context, err);
  return Error(e.message() + " (the limit is fs.inotify." + limit + ")", err);
}

class InotifyWatch final : public FolderWatch {
 public:
  // Takes over both descriptors, which the destructor closes. The buffer must hold at least one
  // record with the longest name, or read would fail.
  InotifyWatch(int fd, int wakeFd) : fd_(fd), wakeFd_(wakeFd), buffer_(64 << 10) {}
  ~InotifyWatch() override {
    ::close(fd_);
    ::close(wakeFd_);
  }
  InotifyWatch(const InotifyWatch&) = delete;
  InotifyWatch& operator=(const InotifyWatch&) = delete;

  Status add(const std::string& folder) override {
    const int wd = ::inotify_add_watch(fd_, folder.c_str(), kEvents);
    if (wd < 0) {
      if (errno == ENOSPC) return fail(limitError("inotify_add_watch " + folder, errno, "max_user_watches"));
      return failErrno("inotify_add_watch " + folder, errno);
    }
    // Two paths of one folder (a link to it) share its watch.
    auto& folders = byWatch_[wd];
    // Adding the same path again must not list it twice, or each event would be reported twice for
    // it.
    if (std::find(folders.begin(), folders.end(), folder) == folders.end()) folders.push_back(folder);
    watchOf_[folder] = wd;
    return {};
  }

  void remove(const std::string& folder) override {
    auto it = watchOf_.find(folder);
    if (it == watchOf_.end()) return;
    const int wd = it->second;
    watchOf_.erase(it);
    auto& folders = byWatch_[wd];
    std::erase(folders, folder);
    if (!folders.empty()) return;
    // The kernel's watch goes only with its last path. Records still queued for this number then
    // find no entry in readEvents and are skipped.
    byWatch_.erase(wd);
    ::inotify_rm_watch(fd_, wd);
  }

  FolderEvents wait(CancelToken& cancel, Clock::TimePoint until) override {
    FolderEvents out;
    CancelToken::Wake wake(cancel, [this] {
      const std::uint64_t one = 1;
      (void)!::write(wakeFd_, &one, sizeof one);
    });
    pollfd fds[2] = {{fd_, POLLIN, 0}, {wakeFd_, POLLIN, 0}};
    for (;;) {
      // Rounding up turns 0.4 ms left into 1, so the poll does not end early. A time point already
      // past is clamped to 0, because a negative timeout would block without limit.
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
      const int timeout = int(std::clamp<std::int64_t>(left.count(), 0, INT_MAX));
      // An interrupted poll goes round again with the time left recomputed, so signals do not
      // lengthen the wait.
      if (::poll(fds, 2, timeout) >= 0 || errno != EINTR) break;
    }
    // Cancellation comes before any events, which stay unread in the kernel's queue.
    if (cancel.cancelled()) {
      out.cancelled = true;
      return out;
    }
    if (fds[0].revents & POLLIN) readEvents(out);
    return out;
  }

 private:
  void readEvents(FolderEvents& out) {
    for (;;) {
      const ssize_t n = ::read(fd_, buffer_.data(), buffer_.size());
      if (n <= 0) return;  // EAGAIN: all taken
      for (std::size_t at = 0; at < std::size_t(n);) {
        inotify_event event;
        // Copying the header out avoids reading it through a pointer that may not be aligned for
        // it.
        std::copy_n(buffer_.data() + at, sizeof event, reinterpret_cast<char*>(&event));
        const char* name = buffer_.data() + at + sizeof event;
        at += sizeof event + event.len;
        // Tested before the lookup because an overflow record belongs to no watch; its number is
        // -1.
        if (event.mask & IN_Q_OVERFLOW) {
          out.overflowed = true;
          continue;
        }
        auto it = byWatch_.find(event.wd);
        if (it == byWatch_.end()) continue;  // a folder no longer watched
        const bool gone = event.mask & kFolderGone;
        // The name is read only for entry events: a record about the folder itself carries none,
        // and the pointer would lead into the next record or past the data.
        for (const auto& folder : it->second) out.events.push_back({folder, gone ? "" : std::string(name)});
        // The kernel has already dropped this watch, so both maps forget it; a later add starts
        // afresh.
        if (event.mask & IN_IGNORED) {
          for (const auto& folder : it->second) watchOf_.erase(folder);
          byWatch_.erase(it);
        }
      }
    }
  }

  const int fd_, wakeFd_;
  std::vector<char> buffer_;
  // Watch number to the paths added for it; watchOf_ is the reverse, and the two must change
  // together.
  std::map<int, std::vector<std::string>> byWatch_;
  std::map<std::string, int> watchOf_;
};

class InotifyWatcher final : public FolderWatcher {
 public:
  Result<std::unique_ptr<FolderWatch>> open() const override {
    const int fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd < 0) {
      if (errno == EMFILE) return fail(limitError("inotify_init1", errno, "max_user_instances"));
      return failErrno("inotify_init1", errno);
    }
    const int wakeFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (wakeFd < 0) {
      // Saved first, since close may overwrite errno.
      const int err = errno;
      ::close(fd);
      return failErrno("eventfd", err);
    }
    return std::make_unique<InotifyWatch>(fd, wakeFd);
  }
};

}  // namespace

const FolderWatcher& systemFolderWatcher() {
  static const InotifyWatcher watcher;
  return watcher;
}

}  // namespace vodarurer::support
