#pragma once

#include <string>
#include <vector>

#include "support/error.h"

namespace vodarurer::proclock {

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

}  // namespace vodarurer::proclock
