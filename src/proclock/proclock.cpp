/*
 * Allows one instance at a time by holding an flock on a file for as long as the Lock object owns
 * its descriptor. The kernel drops the lock when the process ends, so a leftover file blocks
 * nobody.
 */
#include "proclock/proclock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include <fmt/format.h>

#include "support/files.h"

namespace vodarurer::proclock {

void Lock::release() {
  // A moved-from or already released lock has -1 here.
  if (fd_ < 0) return;
  ::flock(fd_, LOCK_UN);
  ::close(fd_);
  fd_ = -1;
}

Result<Lock> acquireIn(const std::string& name, const std::vector<std::string>& dirs) {
  Error last("no lock directory");
  for (const auto& dir : dirs) {
    std::string path = support::joinPath(dir, name + ".lock");
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
      last = Error::fromErrno("open " + path, errno);
      continue;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      int e = errno;
      ::close(fd);
      // Ends the search: trying the next directory could let a second instance lock another file.
      if (e == EWOULDBLOCK) return fail(fmt::format("another instance is already running (lock held on {})", path));
      last = Error::wrap("flock " + path, Error::fromErrno("", e));
      continue;
    }
    // Failures here leave a lock that still works; the pid is only a courtesy.
    std::string pid = fmt::format("{}\n", ::getpid());
    // Truncated first, so a shorter pid leaves no digits of a longer one.
    if (::ftruncate(fd, 0) == 0 && ::pwrite(fd, pid.data(), pid.size(), 0) >= 0) ::fsync(fd);
    return Lock(fd, path);
  }
  return failWrap("cannot create lock file", last);
}

Result<Lock> Acquire(const std::string& name) {
  const char* tmp = std::getenv("TMPDIR");
  return acquireIn(name, {"/run", tmp && *tmp ? tmp : "/tmp"});
}

}  // namespace vodarurer::proclock
