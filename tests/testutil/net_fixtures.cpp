/*
 * Provides small loopback servers that behave badly or by rote: one where connects hang, one that
 * never speaks, a DNS server with a chosen answer and a proxy that refuses. Each constructor binds
 * its socket, so the port is known once it returns. The DNS server and the proxy work on a thread
 * of their own, which their destructors wake and join before closing the descriptors it uses.
 */
#include "testutil/net_fixtures.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <random>
#include <stdexcept>

namespace vodarurer::testutil {

namespace {

sockaddr_in loopback(int port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(std::uint16_t(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return a;
}

// Port 0 lets the kernel choose; the number is read back into port, and the caller owns the
// descriptor.
int boundSocket(int type, int* port) {
  int fd = ::socket(AF_INET, type | SOCK_CLOEXEC, 0);
  if (fd < 0) throw std::runtime_error("socket failed");
  sockaddr_in a = loopback(0);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) throw std::runtime_error("bind failed");
  socklen_t len = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  *port = ntohs(a.sin_port);
  return fd;
}

// Whether a non-blocking connect completes within the wait.
bool connects(int fd, int port, int waitMs) {
  sockaddr_in a = loopback(port);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) return true;
  // EINPROGRESS is the normal start of a non-blocking connect; the poll below then waits for its
  // outcome.
  if (errno != EINPROGRESS) return false;
  pollfd p{fd, POLLOUT, 0};
  return ::poll(&p, 1, waitMs) == 1;
}

}  // namespace

UnansweredConnectListener::UnansweredConnectListener() {
  // Nothing ever accepts, so finished connects pile up in the queue. Once it is full, Linux leaves
  // new ones unanswered.
  fd_ = boundSocket(SOCK_STREAM, &port_);
  ::listen(fd_, 0);
  // Fill the accept queue until a connect hangs; a handful is plenty.
  for (int i = 0; i < 8; i++) {
    int c = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    fillers_.push_back(c);
    // A connect still pending after 200 ms shows that the queue is full.
    if (!connects(c, port_, 200)) return;
  }
  throw std::runtime_error("the accept queue never filled");
}

UnansweredConnectListener::~UnansweredConnectListener() {
  for (int c : fillers_) ::close(c);
  ::close(fd_);
}

// The kernel completes the handshake by itself, so clients connect and can send, yet never get a
// byte back.
SilentListener::SilentListener() {
  fd_ = boundSocket(SOCK_STREAM, &port_);
  ::listen(fd_, 16);
}

SilentListener::~SilentListener() { ::close(fd_); }

FakeDNSServer::FakeDNSServer(Answer answer, std::string ipv4, bool standardPort)
    : answer_(answer), ipv4_(std::move(ipv4)) {
  if (standardPort) {
    std::random_device random;
    for (int tries = 0; tries < 50 && fd_ < 0; tries++) {
      std::string ip = "127.53." + std::to_string(random() % 256) + "." + std::to_string(1 + random() % 254);
      int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
      sockaddr_in a = loopback(53);
      ::inet_pton(AF_INET, ip.c_str(), &a.sin_addr);
      if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
        fd_ = fd;
        ip_ = ip;
        port_ = 53;
      } else {
        ::close(fd);
      }
    }
    if (fd_ < 0) throw std::runtime_error("no free port 53 in 127.53.0.0/16");
  } else {
    fd_ = boundSocket(SOCK_DGRAM, &port_);
  }
  if (::pipe2(stopPipe_, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  // Started last, since serve() uses the socket and the pipe at once.
  thread_ = std::thread([this] { serve(); });
}

// The byte in the pipe wakes the poll in serve(), which has no timeout of its own.
FakeDNSServer::~FakeDNSServer() {
  (void)!::write(stopPipe_[1], "x", 1);
  thread_.join();
  ::close(stopPipe_[0]);
  ::close(stopPipe_[1]);
  ::close(fd_);
}

std::string FakeDNSServer::address() const { return ip_ + ":" + std::to_string(port_); }

void FakeDNSServer::serve() {
  for (;;) {
    pollfd fds[2] = {{fd_, POLLIN, 0}, {stopPipe_[0], POLLIN, 0}};
    // The pipe is checked before the socket, so a stop wins over a waiting query.
    if (::poll(fds, 2, -1) < 0 || fds[1].revents) return;
    unsigned char q[512];
    sockaddr_in from{};
    socklen_t fromLen = sizeof from;
    ssize_t n = ::recvfrom(fd_, q, sizeof q, 0, reinterpret_cast<sockaddr*>(&from), &fromLen);
    // A DNS header is 12 bytes; anything shorter is dropped uncounted, while queries met with
    // silence do count.
    if (n < 12) continue;
    queries_++;
    const Answer answer = answer_;
    if (answer == Answer::silence) continue;
    // The question ends after its name (a run of labels) and type and class.
    std::size_t end = 12;
    while (end < std::size_t(n) && q[end] != 0) end += q[end] + 1;
    // Adds the closing zero byte, the type and the class. For example.com the labels fill bytes 12
    // to 23 and the zero is at 24, so end becomes 29 and the type is read from 25 and 26.
    end += 5;
    if (end > std::size_t(n)) continue;
    unsigned qtype = (q[end - 4] << 8) | q[end - 3];
    std::vector<unsigned char> r(q, q + end);
    r[2] = 0x80 | (q[2] & 0x79);  // a response to the same opcode, recursion desired as asked
    unsigned rcode = answer == Answer::nxdomain ? 3 : answer == Answer::servfail ? 2 : 0;
    r[3] = 0x80 | rcode;          // recursion available
    r[4] = 0, r[5] = 1;           // one question
    // The reply is cut after the question, so the counts copied from the query, such as one for an
    // EDNS record, must go.
    r[6] = r[7] = r[8] = r[9] = r[10] = r[11] = 0;
    in_addr ip{};
    // Only an A query gets the address; other types get a reply without error and without answers.
    if (answer == Answer::address && qtype == 1 && ::inet_pton(AF_INET, ipv4_.c_str(), &ip) == 1) {
      r[7] = 1;
      // The name is a pointer to offset 12, the question's own; then type A, class IN, a TTL of 60
      // seconds and 4 bytes of data.
      unsigned char rr[] = {0xC0, 0x0C, 0, 1, 0, 1, 0, 0, 0, 60, 0, 4};
      r.insert(r.end(), rr, rr + sizeof rr);
      auto* b = reinterpret_cast<unsigned char*>(&ip.s_addr);
      r.insert(r.end(), b, b + 4);
    }
    ::sendto(fd_, r.data(), r.size(), 0, reinterpret_cast<sockaddr*>(&from), fromLen);
  }
}

RefusingProxy::RefusingProxy() {
  fd_ = boundSocket(SOCK_STREAM, &port_);
  ::listen(fd_, 4);
  // Serves a single client and gives up if none comes within ten seconds.
  thread_ = std::thread([this] {
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, 10000) != 1) return;
    int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (c < 0) return;
    std::string got;
    char buf[1024];
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Reads up to the blank line that ends the headers, since a request may come in pieces; the
    // one-second polls let the time limit be checked.
    while (got.find("\r\n\r\n") == std::string::npos && std::chrono::steady_clock::now() < until) {
      pollfd cp{c, POLLIN, 0};
      if (::poll(&cp, 1, 1000) != 1) continue;
      ssize_t n = ::read(c, buf, sizeof buf);
      if (n <= 0) break;
      got.append(buf, std::size_t(n));
    }
    firstLine_ = got.substr(0, got.find("\r\n"));
    const char reply[] = "HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
    (void)!::write(c, reply, sizeof reply - 1);
    ::close(c);
  });
}

// Shutting the listening socket down wakes a thread that still waits for a client, so the join
// need not last the full ten seconds.
RefusingProxy::~RefusingProxy() {
  ::shutdown(fd_, SHUT_RDWR);
  if (thread_.joinable()) thread_.join();
  ::close(fd_);
}

std::string RefusingProxy::firstLine() {
  // Waits for the thread to end, so the line is complete and no longer written to; it is empty if
  // no client came.
  if (thread_.joinable()) thread_.join();
  return firstLine_;
}

}  // namespace vodarurer::testutil
