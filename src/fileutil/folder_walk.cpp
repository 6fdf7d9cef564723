/*
 * Opens a folder by walking its path one element at a time from the root, holding a descriptor of
 * the folder reached, so that each symbolic link is judged before it is followed. A link's target
 * is split into elements and put in front of those still to come, and the same loop walks them
 * under the same rules. Missing folders are made on the way when the caller gives a mode. The
 * descriptor returned belongs to the caller.
 */
#include "fileutil/folder_walk.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <deque>

#include <fmt/format.h>

#include "support/files.h"

namespace vodarurer::fileutil {

namespace {

// As the kernel bounds the links of one lookup.
constexpr int kMaxLinks = 40;

// Root, or the user this process runs as (whose own folders are its own).
bool ours(uid_t uid) { return uid == 0 || uid == ::geteuid(); }

// A folder with mode 0755 passes, one with 0775 or 0777 does not.
bool onlyRootWrites(const struct stat& folder) {
  return ours(folder.st_uid) && (folder.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// Others may add entries to root's sticky folder (/tmp) but not replace
// root's own.
bool trustedLink(const struct stat& folder, const struct stat& link) {
  if (onlyRootWrites(folder)) return true;
  // In a sticky folder only the owner of an entry, the folder's owner or root can rename or remove
  // it, so a link of ours there stays as it was made.
  return ours(folder.st_uid) && (folder.st_mode & S_ISVTX) && ours(link.st_uid);
}

// "/a//./b" gives a and b. ".." is kept, since only the walk knows which folder it leads up from.
std::deque<std::string> elementsOf(std::string_view path) {
  std::deque<std::string> out;
  for (std::size_t start = 0; start < path.size();) {
    std::size_t slash = path.find('/', start);
    if (slash == std::string_view::npos) slash = path.size();
    if (std::string_view e = path.substr(start, slash - start); !e.empty() && e != ".") out.emplace_back(e);
    start = slash + 1;
  }
  return out;
}

Result<std::string> linkTarget(int dirFd, const std::string& name, const std::string& path) {
  char buf[4096];
  const ssize_t n = ::readlinkat(dirFd, name.c_str(), buf, sizeof buf);
  if (n < 0) return failErrno("readlink " + path, errno);
  // A full buffer may hold a target cut short, which would name another place, so it counts as too
  // long.
  if (std::size_t(n) == sizeof buf) return failErrno("readlink " + path, ENAMETOOLONG);
  return std::string(buf, std::size_t(n));
}

// The descriptor of the folder reached so far, closed when replaced.
class Reached {
 public:
  Reached() = default;
  Reached(const Reached&) = delete;
  Reached& operator=(const Reached&) = delete;
  ~Reached() {
    if (fd_ >= 0) ::close(fd_);
  }
  Status openRoot() {
    path_ = "/";
    return take(::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC), "/");
  }
  // One step down (or up, for ".."), never through a link.
  Status enter(const std::string& name, const std::string& path) {
    if (Status st = take(::openat(fd_, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC), path); !st) {
      return st;
    }
    path_ = path;
    return {};
  }
  int fd() const { return fd_; }
  const std::string& path() const { return path_; }
  // Hands the descriptor to the caller; the destructor then finds -1 and leaves it open.
  int release() { return std::exchange(fd_, -1); }

 private:
  Status take(int fd, const std::string& path) {
    if (fd < 0) return failErrno("open " + path, errno);
    // The old folder is closed only after the new one has opened, as openat needs it and a failed
    // step must leave it in place.
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
    return {};
  }

  int fd_ = -1;
  std::string path_;
};

// The entry's status, the entry made first when it is missing and may be.
Result<struct stat> entryStatus(const Reached& at, const std::string& name, const std::string& path,
                                std::optional<mode_t> create) {
  struct stat st {};
  if (::fstatat(at.fd(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) return st;
  if (errno != ENOENT || !create) return failErrno("open " + path, errno);
  // Another process may make the entry between the two calls. That is no error: the second status
  // tells what is there now.
  if (::mkdirat(at.fd(), name.c_str(), *create) != 0 && errno != EEXIST) return failErrno("mkdir " + path, errno);
  if (::fstatat(at.fd(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return failErrno("open " + path, errno);
  return st;
}

}  // namespace

Result<int> openFolderFd(const std::string& path, std::optional<mode_t> create) {
  auto absolute = support::absolutePath(path);
  if (!absolute) return std::unexpected(absolute.error());
  Reached at;
  if (Status st = at.openRoot(); !st) return std::unexpected(st.error());
  std::deque<std::string> rest = elementsOf(*absolute);
  int links = 0;
  while (!rest.empty()) {
    const std::string name = std::move(rest.front());
    rest.pop_front();
    const std::string next = name == ".." ? support::dirName(at.path()) : support::joinPath(at.path(), name);
    auto st = entryStatus(at, name, next, create);
    if (!st) return std::unexpected(st.error());
    if (S_ISLNK(st->st_mode)) {
      struct stat folder {};
      if (::fstat(at.fd(), &folder) != 0) return failErrno("stat " + at.path(), errno);
      if (!trustedLink(folder, *st)) {
        return fail(fmt::format("refusing to follow symbolic link {}: others than root can write {}", next, at.path()));
      }
      // Counted over the whole walk, so links that lead to each other end in an error instead of a
      // loop.
      if (++links > kMaxLinks) return failErrno("open " + *absolute, ELOOP);
      auto target = linkTarget(at.fd(), name, next);
      if (!target) return std::unexpected(target.error());
      const auto elements = elementsOf(*target);
      // With c still to come, a link to "../x" leaves "..", x, c. A relative target goes on from
      // the folder that holds the link, an absolute one starts again at the root.
      rest.insert(rest.begin(), elements.begin(), elements.end());
      if (target->starts_with('/')) {
        if (Status opened = at.openRoot(); !opened) return std::unexpected(opened.error());
      }
      continue;
    }
    if (!S_ISDIR(st->st_mode)) return failErrno((create ? "mkdir " : "open ") + next, ENOTDIR);
    // If the entry is swapped for a link after its status was read, the open in enter refuses it.
    if (Status entered = at.enter(name, next); !entered) return std::unexpected(entered.error());
  }
  return at.release();
}

// Device and inode together identify a folder, so one renamed away and replaced at the path gives
// false, as does a failed status call. Unlike the walk, stat follows links here without judging
// them.
bool stillAt(int folderFd, const std::string& path) {
  struct stat open {}, now {};
  return ::fstat(folderFd, &open) == 0 && ::stat(path.c_str(), &now) == 0 && open.st_dev == now.st_dev &&
         open.st_ino == now.st_ino;
}

}  // namespace vodarurer::fileutil
