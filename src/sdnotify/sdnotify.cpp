#include "sdnotify/sdnotify.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "logging/logging.h"
#include "support/error.h"

namespace vodarurer::sdnotify {

namespace {

// The service manager's socket as NOTIFY_SOCKET names it: a path, or "@"
// and a name in the abstract namespace. False when the name does not fit.
bool socketAddress(std::string_view name, sockaddr_un& address, socklen_t& length) {
  address = {};
  address.sun_family = AF_UNIX;
  if (name.size() < 2 || (name.front() != '/' && name.front() != '@') || name.size() > sizeof address.sun_path) {
    return false;
  }
  std::memcpy(address.sun_path, name.data(), name.size());
  if (name.front() == '@') address.sun_path[0] = '\0';
  length = socklen_t(offsetof(sockaddr_un, sun_path) + name.size() + (name.front() == '/' ? 1 : 0));
  return true;
}

// One datagram to the service manager, as libsystemd's sd_notify sends it;
// 0 outside a service, else 0 or a negative error number.
int notify(const std::string& message) {
  const char* name = std::getenv("NOTIFY_SOCKET");
  if (!name || !*name) return 0;
  sockaddr_un address{};
  socklen_t length = 0;
  if (!socketAddress(name, address, length)) return -EINVAL;
  const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -errno;
  ssize_t sent;
  do {
    sent = ::sendto(fd, message.data(), message.size(), MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&address),
                    length);
  } while (sent < 0 && errno == EINTR);
  const int error = sent < 0 ? errno : 0;
  ::close(fd);
  return -error;
}

void send(const std::string& message) {
  static std::atomic<bool> warned{false};
  int rc = notify(message);
  if (rc < 0 && !warned.exchange(true)) {
    logging::write("[systemd] cannot notify the service manager: " + Error::fromErrno("sd_notify", -rc).message());
  }
}

// A whole decimal number, or nothing.
std::optional<std::uint64_t> number(const char* text) {
  if (!text || !*text) return std::nullopt;
  std::uint64_t n = 0;
  const char* end = text + std::strlen(text);
  auto [at, ec] = std::from_chars(text, end, n);
  if (ec != std::errc() || at != end) return std::nullopt;
  return n;
}

}  // namespace

void ready() { send("READY=1"); }

void status(std::string_view line) {
  std::string message = "STATUS=";
  for (char c : line) message.push_back(c == '\n' || c == '\r' ? ' ' : c);
  send(message);
}

void watchdog() { send("WATCHDOG=1"); }

void stopping() { send("STOPPING=1"); }

std::optional<std::chrono::microseconds> watchdogTimeout() {
  const auto usec = number(std::getenv("WATCHDOG_USEC"));
  if (!usec || *usec == 0) return std::nullopt;
  // The service manager names the process it watches when it may not be
  // the one reading the variable (a child that inherited it).
  if (const char* pid = std::getenv("WATCHDOG_PID"); pid && *pid) {
    const auto watched = number(pid);
    if (!watched || *watched != std::uint64_t(::getpid())) return std::nullopt;
  }
  return std::chrono::microseconds(*usec);
}

}  // namespace vodarurer::sdnotify
