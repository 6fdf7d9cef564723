/*
 * Binds a UDP and a TCP socket to one port and answers from a zone table on a background thread.
 * Tests change the table under mu_ and flip the atomic switches while loop() polls both sockets;
 * both transports get their answers from respond(). The question's type is copied back but not
 * looked at. TCP connections are served one at a time inside the loop, so UDP queries wait while
 * one is open.
 */
#include "testutil/fake_dns_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>

namespace vodarurer::testutil {

namespace {

// A colon in the address selects IPv6. The returned length is that of the family's own structure,
// which bind() wants rather than the size of the storage.
socklen_t fillAddress(const std::string& ip, int port, sockaddr_storage& storage) {
  storage = {};
  if (ip.find(':') != std::string::npos) {
    auto* a = reinterpret_cast<sockaddr_in6*>(&storage);
    a->sin6_family = AF_INET6;
    a->sin6_port = htons(std::uint16_t(port));
    ::inet_pton(AF_INET6, ip.c_str(), &a->sin6_addr);
    return sizeof *a;
  }
  auto* a = reinterpret_cast<sockaddr_in*>(&storage);
  a->sin_family = AF_INET;
  a->sin_port = htons(std::uint16_t(port));
  ::inet_pton(AF_INET, ip.c_str(), &a->sin_addr);
  return sizeof *a;
}

int boundSocket(const std::string& ip, int port, int type, std::string& why) {
  sockaddr_storage storage;
  const socklen_t length = fillAddress(ip, port, storage);
  const int fd = ::socket(storage.ss_family, type | SOCK_CLOEXEC, 0);
  int one = 1;
  // Lets a fixed port be bound again while connections of an earlier server on it linger in
  // TIME_WAIT.
  if (fd >= 0) ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&storage), length) != 0 ||
      (type == SOCK_STREAM && ::listen(fd, 64) != 0)) {
    // The message is made before close(), which could change errno.
    why = "bind " + ip + " port " + std::to_string(port) + ": " + std::strerror(errno);
    if (fd >= 0) ::close(fd);
    return -1;
  }
  return fd;
}

// Asks the kernel which port it bound, the only way to learn it after binding to port 0.
int boundPort(int fd) {
  sockaddr_storage storage{};
  socklen_t length = sizeof storage;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&storage), &length);
  return storage.ss_family == AF_INET6 ? ntohs(reinterpret_cast<sockaddr_in6*>(&storage)->sin6_port)
                                       : ntohs(reinterpret_cast<sockaddr_in*>(&storage)->sin_port);
}

// Appends a number in network order, high byte first: 0xC00C becomes the bytes C0 0C.
void put16(std::string& out, unsigned v) {
  out.push_back(char(v >> 8));
  out.push_back(char(v & 0xFF));
}

// The question's name in lower case, dots between labels, and where the
// question ends (after its type and class); nothing when it does not read.
bool readQuestion(const std::string& query, std::string& name, std::size_t& end) {
  // The question follows the 12-byte DNS header. For example.com the name takes 13 bytes (7 and
  // "example", 3 and "com", 0), so it stops at 25 and the question ends at 29.
  std::size_t at = 12;
  while (at < query.size()) {
    const unsigned length = static_cast<unsigned char>(query[at++]);
    if (length == 0) {
      end = at + 4;
      return end <= query.size();
    }
    // Labels have at most 63 bytes; larger values, compression pointers among them, are refused,
    // as is a label running past the end.
    if (length > 63 || at + length > query.size()) return false;
    if (!name.empty()) name += '.';
    for (std::size_t k = 0; k < length; k++) name += char(std::tolower(static_cast<unsigned char>(query[at + k])));
    at += length;
  }
  return false;
}

}  // namespace

FakeDnsServer::FakeDnsServer(std::string ip, int port) : ip_(std::move(ip)) {
  // A free UDP port may be taken for TCP by another program's connection:
  // a port chosen here is chosen again then, a few times.
  for (int attempt = 0; attempt < (port == 0 ? 20 : 1); attempt++) {
    // Drops the UDP socket of the attempt before, whose port could not be had for TCP.
    if (udp_ >= 0) ::close(udp_);
    udp_ = boundSocket(ip_, port, SOCK_DGRAM, why_);
    if (udp_ < 0) return;
    port_ = boundPort(udp_);
    tcp_ = boundSocket(ip_, port_, SOCK_STREAM, why_);
    if (tcp_ >= 0) break;
  }
  if (tcp_ < 0) return;
  // An earlier attempt may have left its failure here although a later one succeeded.
  why_.clear();
  wake_ = ::eventfd(0, EFD_CLOEXEC);
  // Started last, since the loop reads the descriptors without a lock.
  thread_ = std::thread([this] { loop(); });
}

FakeDnsServer::~FakeDnsServer() {
  // Set before the wake-up, so that the loop finds it when poll() returns. If binding failed there
  // is no thread to wake or join.
  stop_ = true;
  if (thread_.joinable()) {
    const std::uint64_t one = 1;
    (void)!::write(wake_, &one, sizeof one);
    thread_.join();
  }
  // Closed only after the join, as the thread polls these descriptors until it ends.
  for (int fd : {udp_, tcp_, wake_}) {
    if (fd >= 0) ::close(fd);
  }
}

void FakeDnsServer::serve(const std::string& zone, std::uint32_t serial) {
  std::lock_guard lock(mu_);
  // Replaces whatever the zone answered before. The key has to be in the form readQuestion()
  // builds: lower case, without a final dot.
  zones_[zone] = {Zone::Kind::serial, serial, 0};
}

void FakeDnsServer::answerWith(const std::string& zone, int rcode) {
  std::lock_guard lock(mu_);
  zones_[zone] = {Zone::Kind::rcode, 0, rcode};
}

void FakeDnsServer::answerUnauthoritative(const std::string& zone, std::uint32_t serial) {
  std::lock_guard lock(mu_);
  zones_[zone] = {Zone::Kind::unauthoritative, serial, 0};
}

void FakeDnsServer::forget(const std::string& zone) {
  std::lock_guard lock(mu_);
  zones_.erase(zone);
}

void FakeDnsServer::loop() {
  char buffer[4096];
  while (!stop_) {
    pollfd fds[] = {{udp_, POLLIN, 0}, {tcp_, POLLIN, 0}, {wake_, POLLIN, 0}};
    // Waits without a time limit; the eventfd is what ends the wait when the server is destroyed.
    if (::poll(fds, 3, -1) <= 0) continue;
    if (fds[0].revents & POLLIN) {
      sockaddr_storage from{};
      socklen_t fromLength = sizeof from;
      const ssize_t n = ::recvfrom(udp_, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &fromLength);
      if (n > 0) {
        udpQueries_++;
        int left = drop_.load();
        // Uses up one drop, unless a test changed the count since it was loaded. Dropped queries
        // still count in udpQueries_, and silenced ones use up drops too.
        const bool dropped = left > 0 && drop_.compare_exchange_strong(left, left - 1);
        const std::string answer = silent_ || dropped ? "" : respond(std::string(buffer, std::size_t(n)), true);
        if (!answer.empty()) {
          ::sendto(udp_, answer.data(), answer.size(), 0, reinterpret_cast<sockaddr*>(&from), fromLength);
        }
      }
    }
    if (fds[1].revents & POLLIN) {
      const int connection = ::accept4(tcp_, nullptr, nullptr, SOCK_CLOEXEC);
      if (connection >= 0) {
        serveTcp(connection);
        ::close(connection);
      }
    }
  }
}

// Queries on one connection, each with its two-byte length, until the
// client closes it or stops sending for a second.
void FakeDnsServer::serveTcp(int connection) {
  // Bytes read but not yet answered: one read may bring part of a query or several at once.
  std::string pending;
  char buffer[4096];
  while (!stop_) {
    pollfd fd{connection, POLLIN, 0};
    if (::poll(&fd, 1, 1000) <= 0) return;
    const ssize_t n = ::read(connection, buffer, sizeof buffer);
    if (n <= 0) return;
    pending.append(buffer, std::size_t(n));
    while (pending.size() >= 2) {
      const std::size_t length = std::size_t(static_cast<unsigned char>(pending[0])) << 8 |
                                 static_cast<unsigned char>(pending[1]);
      // The rest of this query is still to come; what is here stays for the next read.
      if (pending.size() < 2 + length) break;
      const std::string query = pending.substr(2, length);
      pending.erase(0, 2 + length);
      tcpQueries_++;
      const std::string answer = silent_ ? "" : respond(query, false);
      if (answer.empty()) continue;
      std::string framed;
      put16(framed, unsigned(answer.size()));
      framed += answer;
      (void)!::write(connection, framed.data(), framed.size());
    }
  }
}

std::string FakeDnsServer::respond(const std::string& query, bool overUdp) {
  std::string name;
  std::size_t questionEnd = 0;
  if (query.size() < 12 || !readQuestion(query, name, questionEnd)) return "";
  // The zone is copied under the lock, so the answer is built without holding it.
  Zone zone{Zone::Kind::rcode, 0, 5};  // REFUSED
  {
    std::lock_guard lock(mu_);
    if (auto it = zones_.find(name); it != zones_.end()) zone = it->second;
  }
  const bool truncated = overUdp && truncate_;
  // A truncated answer carries the question alone, with the TC bit set to send the client to TCP.
  const bool withRecord = zone.kind != Zone::Kind::rcode && !truncated;
  const bool authoritative = zone.kind != Zone::Kind::unauthoritative;
  std::string out = query.substr(0, 2);
  // 0x80 marks a response, 0x79 keeps the query's opcode and recursion-desired bit, 0x04 is AA and
  // 0x02 TC. A served zone asked with 0x01 gets 0x85, or 0x87 when truncated.
  out.push_back(char(0x80 | (query[2] & 0x79) | (authoritative ? 0x04 : 0) | (truncated ? 0x02 : 0)));
  out.push_back(char(zone.kind == Zone::Kind::rcode ? zone.rcode : 0));
  // The four section counts: question, answer, authority, additional.
  put16(out, 1);
  put16(out, withRecord ? 1 : 0);
  put16(out, 0);
  put16(out, 0);
  out += query.substr(12, questionEnd - 12);
  if (!withRecord) return out;
  put16(out, 0xC00C);  // the question's name
  put16(out, 6);       // SOA
  put16(out, 1);       // IN
  // The TTL's high half; the low half, 300, follows.
  put16(out, 0);
  put16(out, 300);
  // The record data's length: two root names of one byte each and five 32-bit numbers.
  put16(out, 22);
  out.push_back(0);  // the primary: the root, for brevity
  out.push_back(0);  // the mailbox
  // The serial goes out in two halves: 2026010101 as 30914 and 30197.
  put16(out, zone.serial >> 16);
  put16(out, zone.serial & 0xFFFF);
  // Refresh, retry, expire and minimum, in the order the SOA record has them.
  for (std::uint32_t timer : {3600u, 600u, 86400u, 300u}) {
    put16(out, timer >> 16);
    put16(out, timer & 0xFFFF);
  }
  return out;
}

}  // namespace vodarurer::testutil
