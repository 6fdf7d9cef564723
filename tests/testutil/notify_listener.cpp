/*
 * Records which zones a DNS server announces by NOTIFY, and to which address. The constructor
 * binds one UDP socket per address and then starts a thread that polls them all together with a
 * wake-up pipe. Each NOTIFY it reads becomes an (address, zone) pair in a set guarded by a mutex,
 * and a condition variable wakes callers waiting for a pair. The destructor ends the thread
 * through the pipe before it closes any descriptor.
 */
#include "testutil/notify_listener.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fcntl.h>

#include <cctype>
#include <cerrno>
#include <cstring>

namespace vodarurer::testutil {

namespace {

constexpr int kNotifyOpcode = 4;

// The question's name of a NOTIFY in lower case without the final dot, or
// "" for anything else.
std::string notifiedZone(const unsigned char* data, std::size_t size) {
  // The opcode is the four bits below the top bit of the third header byte: 0x24 >> 3 is 4, a
  // NOTIFY. The question starts after the 12-byte header.
  if (size < 12 || ((data[2] >> 3) & 0xf) != kNotifyOpcode) return "";
  std::string name;
  for (std::size_t i = 12; i < size && data[i] != 0;) {
    const std::size_t length = data[i];
    // A length above 63 is no plain label (compression pointers start at 192), and a label must
    // end within the datagram.
    if (length > 63 || i + 1 + length > size) return "";
    if (!name.empty()) name += '.';
    for (std::size_t j = 0; j < length; j++) name += char(std::tolower(data[i + 1 + j]));
    // For 7 "example" 4 "test" 0, i goes from 12 to 20 to 25, where the zero ends the name as
    // "example.test".
    i += 1 + length;
  }
  return name;
}

int bound(const std::string& address, int port, std::string& why) {
  sockaddr_storage storage{};
  socklen_t length = 0;
  const bool v6 = address.find(':') != std::string::npos;
  if (v6) {
    auto* in = reinterpret_cast<sockaddr_in6*>(&storage);
    in->sin6_family = AF_INET6;
    in->sin6_port = htons(std::uint16_t(port));
    if (::inet_pton(AF_INET6, address.c_str(), &in->sin6_addr) != 1) why = "not an address: " + address;
    length = sizeof *in;
  } else {
    auto* in = reinterpret_cast<sockaddr_in*>(&storage);
    in->sin_family = AF_INET;
    in->sin_port = htons(std::uint16_t(port));
    if (::inet_pton(AF_INET, address.c_str(), &in->sin_addr) != 1) why = "not an address: " + address;
    length = sizeof *in;
  }
  // Only a bad address has set why by now, so callers must pass it in empty.
  if (!why.empty()) return -1;
  const int fd = ::socket(v6 ? AF_INET6 : AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&storage), length) != 0) {
    why = "bind " + address + " port " + std::to_string(port) + ": " + std::strerror(errno);
    if (fd >= 0) ::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

NotifyListener::NotifyListener(const std::vector<std::string>& addresses, int port) {
  if (::pipe2(wake_, O_CLOEXEC) != 0) {
    why_ = std::string("pipe: ") + std::strerror(errno);
    return;
  }
  for (const auto& address : addresses) {
    const int fd = bound(address, port, why_);
    if (fd < 0) return;
    sockets_.push_back({fd, address});
  }
  // Started last, because read() goes through sockets_ without the lock. After a failure no thread
  // exists, and the sockets bound so far wait for the destructor.
  reader_ = std::thread([this] { read(); });
}

NotifyListener::~NotifyListener() {
  if (reader_.joinable()) {
    const char stop = 0;
    (void)::write(wake_[1], &stop, 1);
    // Joined before the descriptors are closed, so that the thread cannot poll a number already
    // reused elsewhere.
    reader_.join();
  }
  for (const auto& s : sockets_) ::close(s.fd);
  for (int fd : wake_) {
    if (fd >= 0) ::close(fd);
  }
}

void NotifyListener::read() {
  std::vector<pollfd> fds;
  for (const auto& s : sockets_) fds.push_back({s.fd, POLLIN, 0});
  // The pipe comes last, which keeps fds[i] and sockets_[i] the same socket for every index before
  // it.
  fds.push_back({wake_[0], POLLIN, 0});
  while (true) {
    if (::poll(fds.data(), fds.size(), -1) < 0 && errno != EINTR) return;
    if (fds.back().revents != 0) return;
    for (std::size_t i = 0; i + 1 < fds.size(); i++) {
      if ((fds[i].revents & POLLIN) == 0) continue;
      unsigned char data[1500];
      const ssize_t n = ::recv(fds[i].fd, data, sizeof data, 0);
      if (n <= 0) continue;
      const std::string zone = notifiedZone(data, std::size_t(n));
      if (zone.empty()) continue;
      std::lock_guard lock(mu_);
      received_.emplace(sockets_[i].address, zone);
      arrived_.notify_all();
    }
  }
}

NotifyListener::Received NotifyListener::received() const {
  std::lock_guard lock(mu_);
  return received_;
}

void NotifyListener::clear() {
  std::lock_guard lock(mu_);
  // A NOTIFY the server sends again after this is recorded anew.
  received_.clear();
}

bool NotifyListener::waitFor(const std::string& address, const std::string& zone, std::chrono::milliseconds timeout) {
  std::unique_lock lock(mu_);
  // The set is checked before waiting, so a NOTIFY that came earlier counts. The address must be
  // spelled as given to the constructor, the zone in lower case without a final dot.
  return arrived_.wait_for(lock, timeout, [&] { return received_.contains({address, zone}); });
}

}  // namespace vodarurer::testutil
