#pragma once

#include <chrono>
#include <optional>
#include <string>

namespace vodarurer::testutil {

// The service manager's side of the notification protocol: a datagram
// socket bound at a path, from which the messages a program sends through
// NOTIFY_SOCKET are read.
class NotifySocket {
 public:
  explicit NotifySocket(std::string path);
  ~NotifySocket();
  NotifySocket(const NotifySocket&) = delete;
  NotifySocket& operator=(const NotifySocket&) = delete;

  const std::string& path() const { return path_; }
  // The next message, or nothing when none came within the time-out.
  std::optional<std::string> receive(std::chrono::milliseconds timeout = std::chrono::seconds(5));

 private:
  std::string path_;
  int fd_ = -1;
};

}  // namespace vodarurer::testutil
