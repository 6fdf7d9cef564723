/*
 * Takes an exclusive flock on "<name>.lock" in the first directory that allows it, and tells from
 * a table of locks whether a process holds one. Acquire and HeldBy must use the same directories
 * and file name, or the query would miss the lock. The lock lasts as long as the descriptor in
 * Lock; the file itself is left behind on release.
 */
#include "proclock/proclock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <sstream>
#include <string_view>

#include <fmt/format.h>

#include "support/file_system.h"
#include "support/files.h"

namespace vodarurer::proclock {

void Lock::release() {
  // A negative fd_ means nothing is held, which makes a second release harmless: it cannot close a
  // descriptor number that has since been reused.
  if (fd_ < 0) return;
  ::flock(fd_, LOCK_UN);
  ::close(fd_);
  fd_ = -1;
}

Result<Lock> acquireIn(const std::string& name, const std::vector<std::string>& dirs) {
  Error last("no lock directory");
  for (const auto& dir : dirs) {
    std::string path = support::joinPath(dir, name + ".lock");
    // O_NOFOLLOW refuses a symbolic link in the file's place, and O_CLOEXEC keeps programs started
    // later from inheriting the lock. The file is not truncated here, since another instance may
    // hold it with its pid inside.
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
      last = Error::fromErrno("open " + path, errno);
      continue;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      // Saved first because close may overwrite errno.
      int e = errno;
      ::close(fd);
      // A held lock ends the search, as trying the next directory could let a second instance
      // succeed there. Other failures move on.
      if (e == EWOULDBLOCK) return fail(fmt::format("another instance is already running (lock held on {})", path));
      last = Error::wrap("flock " + path, Error::fromErrno("", e));
      continue;
    }
    // Failures here leave a lock that still works; the pid is only a courtesy.
    std::string pid = fmt::format("{}\n", ::getpid());
    // Without the truncation, "99\n" written over "12345\n" would leave "45\n" behind it.
    if (::ftruncate(fd, 0) == 0 && ::pwrite(fd, pid.data(), pid.size(), 0) >= 0) ::fsync(fd);
    return Lock(fd, path);
  }
  return failWrap("cannot create lock file", last);
}

namespace {

std::vector<std::string> lockDirs() {
  const char* tmp = std::getenv("TMPDIR");
  return {"/run", tmp && *tmp ? tmp : "/tmp"};
}

// Whether a line of the table ("1: FLOCK  ADVISORY  WRITE 4242 00:19:1337
// 0 EOF"; a waiter's has "->" after the number) is a held flock of the
// inode by the process.
bool holds(std::string_view line, ino_t inode, long pid) {
  std::istringstream fields{std::string(line)};
  std::string number, kind, advisory, mode, owner, where;
  // A waiter's line has "->" as its second word, so it fails the test below.
  fields >> number >> kind;
  if (kind != "FLOCK") return false;
  fields >> advisory >> mode >> owner >> where;
  // The inode follows the last colon: 1337 in "00:19:1337".
  const std::size_t colon = where.rfind(':');
  return mode == "WRITE" && owner == std::to_string(pid) && colon != std::string::npos &&
         where.substr(colon + 1) == std::to_string(inode);
}

}  // namespace

std::optional<bool> heldIn(const std::string& name, long pid, const std::vector<std::string>& dirs,
                           const std::string& locksTable) {
  auto table = support::systemFileSystem().readText(locksTable);
  // An unreadable table gives no answer rather than false, which would claim that the lock is not
  // held.
  if (!table) return std::nullopt;
  for (const auto& dir : dirs) {
    struct stat st {};
    if (::stat(support::joinPath(dir, name + ".lock").c_str(), &st) != 0) continue;
    std::istringstream lines(*table);
    for (std::string line; std::getline(lines, line);) {
      if (holds(line, st.st_ino, pid)) return true;
    }
  }
  return false;
}

std::optional<bool> HeldBy(const std::string& name, long pid) { return heldIn(name, pid, lockDirs(), kLocksTable); }

Result<Lock> Acquire(const std::string& name) { return acquireIn(name, lockDirs()); }

}  // namespace vodarurer::proclock
