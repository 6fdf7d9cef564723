#include "testutil/free_port.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <stdexcept>

namespace vodarurer::testutil {

namespace {

// Binds a socket of the type on the loopback address of the family (port 0:
// any free port) and returns the port it got, or 0.
int bindLoopback(int family, int type, int port) {
  int fd = ::socket(family, type | SOCK_CLOEXEC, 0);
  if (fd < 0) return 0;
  sockaddr_storage storage{};
  socklen_t len = 0;
  if (family == AF_INET) {
    auto* a = reinterpret_cast<sockaddr_in*>(&storage);
    a->sin_family = AF_INET;
    a->sin_port = htons(std::uint16_t(port));
    a->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    len = sizeof *a;
  } else {
    auto* a = reinterpret_cast<sockaddr_in6*>(&storage);
    a->sin6_family = AF_INET6;
    a->sin6_port = htons(std::uint16_t(port));
    a->sin6_addr = in6addr_loopback;
    len = sizeof *a;
  }
  int got = 0;
  // With port 0 the kernel's choice shows only through getsockname; if either call fails, got
  // stays 0.
  if (::bind(fd, reinterpret_cast<sockaddr*>(&storage), len) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&storage), &len) == 0) {
    got = ntohs(family == AF_INET ? reinterpret_cast<sockaddr_in*>(&storage)->sin_port
                                  : reinterpret_cast<sockaddr_in6*>(&storage)->sin6_port);
  }
  ::close(fd);
  return got;
}

bool freeOn(int family, int port) {
  // A failed bind gives 0, which never equals the nonzero port asked for, so one comparison covers
  // both failure and success.
  return bindLoopback(family, SOCK_STREAM, port) == port && bindLoopback(family, SOCK_DGRAM, port) == port;
}

}  // namespace

int freeLoopbackPort(LoopbackFamilies families, int avoid) {
  const bool ipv6 = families == LoopbackFamilies::ipv4AndIPv6;
  for (int attempt = 0; attempt < 50; attempt++) {
    const int port = bindLoopback(AF_INET, SOCK_STREAM, 0);
    if (port == 0 || port == avoid || !freeOn(AF_INET, port)) continue;
    if (!ipv6 || freeOn(AF_INET6, port)) return port;
  }
  throw std::runtime_error(ipv6 ? "no port free on both 127.0.0.1 and ::1" : "no free port on 127.0.0.1");
}

}  // namespace vodarurer::testutil
