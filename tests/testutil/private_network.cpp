/*
 * Moves the calling thread into an empty network namespace, brings its loopback interface up, and
 * offers plain TCP listeners. Failures are not thrown: the reason is kept for why(), and callers
 * test entered() or listening(). A listener lands in the namespace its thread is in when it is
 * constructed, so the network has to be entered first.
 */
#include "testutil/private_network.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace vodarurer::testutil {

namespace {

std::string sysError(const std::string& what) { return what + ": " + std::strerror(errno); }

bool bringLoopbackUp(std::string& why) {
  int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    why = sysError("socket");
    return false;
  }
  ifreq ifr{};
  std::strncpy(ifr.ifr_name, "lo", IFNAMSIZ - 1);
  // The current flags are read first, so that setting IFF_UP leaves the others as they are.
  bool up = ::ioctl(fd, SIOCGIFFLAGS, &ifr) == 0;
  if (up) {
    ifr.ifr_flags = short(ifr.ifr_flags | IFF_UP);
    up = ::ioctl(fd, SIOCSIFFLAGS, &ifr) == 0;
  }
  if (!up) why = sysError("bring lo up");
  ::close(fd);
  return up;
}

}  // namespace

PrivateNetwork::PrivateNetwork() {
  // A network namespace belongs to a thread, hence thread-self. The open descriptor is the way
  // back for the destructor.
  original_ = ::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
  if (original_ < 0) {
    why_ = sysError("open /proc/thread-self/ns/net");
    return;
  }
  if (::unshare(CLONE_NEWNET) != 0) {
    why_ = sysError("unshare(CLONE_NEWNET)");
    return;
  }
  entered_ = true;
  // The thread has already moved at this point; the destructor goes by original_ and so still
  // returns it.
  if (!bringLoopbackUp(why_)) entered_ = false;
}

PrivateNetwork::~PrivateNetwork() {
  if (original_ < 0) return;
  ::setns(original_, CLONE_NEWNET);
  ::close(original_);
}

LoopbackListener::LoopbackListener(const std::string& ip, int port) {
  sockaddr_storage storage{};
  socklen_t len = 0;
  // A colon occurs only in IPv6 addresses.
  if (ip.find(':') != std::string::npos) {
    auto* a = reinterpret_cast<sockaddr_in6*>(&storage);
    a->sin6_family = AF_INET6;
    a->sin6_port = htons(uint16_t(port));
    ::inet_pton(AF_INET6, ip.c_str(), &a->sin6_addr);
    len = sizeof *a;
  } else {
    auto* a = reinterpret_cast<sockaddr_in*>(&storage);
    a->sin_family = AF_INET;
    a->sin_port = htons(uint16_t(port));
    ::inet_pton(AF_INET, ip.c_str(), &a->sin_addr);
    len = sizeof *a;
  }
  int fd = ::socket(storage.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    why_ = sysError("socket");
    return;
  }
  // Allows binding again while connections of an earlier listener are still in TIME_WAIT.
  int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&storage), len) != 0 || ::listen(fd, 64) != 0) {
    why_ = sysError("listen on " + ip + " port " + std::to_string(port));
    ::close(fd);
    return;
  }
  fd_ = fd;
}

LoopbackListener::~LoopbackListener() {
  if (fd_ >= 0) ::close(fd_);
}

}  // namespace vodarurer::testutil
