#pragma once

#include <optional>
#include <string>
#include <vector>

#include "support/error.h"

namespace vodarurer::proclock {

// The daemon's single-instance lock.
inline constexpr const char* kDaemonLockName = "vodarurer";

// The kernel's table of the locks held, readable by every user.
inline constexpr const char* kLocksTable = "/proc/locks";

// A held single-instance lock; released (unlocked and closed) by release()
// or when the object goes away. The lock file and the pid in it stay.
class Lock {
 public:
  Lock(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
  Lock(Lock&& other) noexcept : fd_(other.fd_), path_(std::move(other.path_)) { other.fd_ = -1; }
  Lock& operator=(Lock&&) = delete;
  Lock(const Lock&) = delete;
  ~Lock() { release(); }

  void release();
  const std::string& path() const { return path_; }

 private:
  int fd_;
  std::string path_;
};

// Takes an exclusive, non-waiting lock on <dir>/<name>.lock, trying /run and
// then TMPDIR (or /tmp), and writes the process id into it.
Result<Lock> Acquire(const std::string& name);

// The same over the given directories, in order.
Result<Lock> acquireIn(const std::string& name, const std::vector<std::string>& dirs);

// Whether the process holds the lock that Acquire takes, as the kernel's
// table tells it (the lock file is root's alone: another user cannot try
// the lock to see): a process that merely has the number is not the
// daemon, and one that holds it is, whatever its name. Nothing when the
// table cannot be read.
std::optional<bool> HeldBy(const std::string& name, long pid);

// The same over the given directories and table; for tests.
std::optional<bool> heldIn(const std::string& name, long pid, const std::vector<std::string>& dirs,
                           const std::string& locksTable);

}  // namespace vodarurer::proclock
