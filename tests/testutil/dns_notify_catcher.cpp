/*
 * Listens on UDP sockets for DNS NOTIFY messages, records which address was told of which zone,
 * and answers each so that the sender need not repeat it. The constructor opens one socket per
 * address and keeps the reason of the first failure; collect() then polls them all until it has
 * been quiet long enough or the time is up.
 */
#include "testutil/dns_notify_catcher.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace vodarurer::testutil {

namespace {

// The question's name of a DNS message, lower case, without the final dot.
std::string questionName(const unsigned char* msg, std::size_t size) {
  std::string name;
  // The name starts after the 12-byte header as labels, each a length byte and its characters,
  // ended by a zero length. A length above 63 is no plain label, and it or a label running past
  // the message gives "".
  for (std::size_t pos = 12; pos < size;) {
    const std::size_t length = msg[pos++];
    if (length == 0) return name;
    if (length > 63 || pos + length > size) return "";
    if (!name.empty()) name += '.';
    for (std::size_t i = 0; i < length; i++) name += char(std::tolower(msg[pos + i]));
    pos += length;
  }
  return "";
}

}  // namespace

NotifyCatcher::NotifyCatcher(const std::vector<std::string>& addresses, int port) {
  for (const auto& address : addresses) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(uint16_t(port));
    ::inet_pton(AF_INET, address.c_str(), &a.sin_addr);
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0 || ::bind(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0) {
      if (why_.empty()) why_ = "bind " + address + " port " + std::to_string(port) + ": " + std::strerror(errno);
      if (fd >= 0) ::close(fd);
      continue;
    }
    sockets_.emplace_back(fd, address);
  }
}

NotifyCatcher::~NotifyCatcher() {
  for (const auto& [fd, address] : sockets_) ::close(fd);
}

NotifyCatcher::Told NotifyCatcher::collect(std::chrono::milliseconds quiet, std::chrono::milliseconds most) {
  Told told;
  std::vector<pollfd> fds;
  for (const auto& [fd, address] : sockets_) fds.push_back({fd, POLLIN, 0});
  const auto until = std::chrono::steady_clock::now() + most;
  while (std::chrono::steady_clock::now() < until) {
    // Each wait lasts at most the quiet time, and silence that long ends the collection. As the
    // limit is checked only between waits, the last one may run past it.
    if (::poll(fds.data(), fds.size(), int(quiet.count())) <= 0) break;
    for (std::size_t i = 0; i < fds.size(); i++) {
      unsigned char msg[1500];
      sockaddr_storage from{};
      socklen_t fromLength = sizeof from;
      ssize_t n;
      // The sockets do not block, so this empties one socket before the next is looked at.
      while ((n = ::recvfrom(fds[i].fd, msg, sizeof msg, 0, reinterpret_cast<sockaddr*>(&from), &fromLength)) >= 12) {
        const bool query = !(msg[2] & 0x80);
        // The opcode is bits 3 to 6 of the third byte: 0x24 shifted by 3 gives 4, which is NOTIFY.
        const int opcode = (msg[2] >> 3) & 0x0f;
        if (!query || opcode != 4) continue;
        const std::string zone = questionName(msg, std::size_t(n));
        if (!zone.empty()) told.emplace(sockets_[i].second, zone);
        // The answer: the same message as a response, authoritative, with
        // the question alone.
        std::size_t end = 12;
        while (end < std::size_t(n) && msg[end] != 0) end += msg[end] + 1;
        // Skips the name's zero byte and the two bytes each of type and class. For a.example the
        // zero is at 22, so the question ends at 27.
        end += 5;
        if (end > std::size_t(n)) continue;
        // Sets the response and authoritative bits and keeps the opcode: 0x20 becomes 0xa4.
        msg[2] |= 0x84;
        msg[3] = 0;
        // Clears the counts of the answer, authority and additional sections, whose records are
        // cut off; the question count before them stays.
        std::memset(msg + 6, 0, 6);
        ::sendto(fds[i].fd, msg, end, 0, reinterpret_cast<const sockaddr*>(&from), fromLength);
        fromLength = sizeof from;
      }
    }
  }
  return told;
}

}  // namespace vodarurer::testutil
