#pragma once

#include <cstddef>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include "support/ipaddr.h"

namespace vodarurer::dns {

// The most slave entries the program takes from the controller. A name
// server has a handful of secondaries, a large provider a few dozen; a list
// longer than this is a controller at fault, not a setup, and each entry
// costs a line of the server's configuration and a probe.
inline constexpr std::size_t kMaxSlaves = 256;

// The controller's slave list as the program takes it: read once, where it
// arrives, into the entries as they were sent and the addresses they stand
// for. The edits, the coverage checks, the audits and the node probes all
// take this one reading, so that no two of them can read an entry
// differently.
//
// An entry is a slave when, trimmed of white space, it is a literal IP
// address (support::IPAddress::parse) that one host can have: the
// unspecified addresses (0.0.0.0, ::), the IPv4 broadcast address and
// multicast addresses are refused, so is any other text ("any",
// "0.0.0.0/0"), each with its reason. A list of more than kMaxSlaves
// entries is refused whole: nothing of it is used.
class SlaveList {
 public:
  struct Entry {
    std::string text;                          // trimmed
    std::optional<support::IPAddress> address;  // none when the entry was refused
  };
  struct Dropped {
    std::string text;    // as sent
    std::string reason;  // "not an IP address", "a multicast address" ...
  };

  SlaveList() = default;
  explicit SlaveList(std::vector<std::string> sent);
  SlaveList(std::initializer_list<std::string> sent) : SlaveList(std::vector<std::string>(sent)) {}

  // As the controller sent them, in its order.
  const std::vector<std::string>& sent() const { return sent_; }
  // Why the whole list is refused; nothing when it is taken.
  const std::optional<std::string>& refusal() const { return refusal_; }
  // One for each entry sent, in the same order (none for a refused list).
  const std::vector<Entry>& entries() const { return entries_; }
  // The entries refused, in the order sent.
  const std::vector<Dropped>& dropped() const { return dropped_; }
  // The entries taken, as sent and in that order: what the log lines show
  // as the slaves.
  const std::vector<std::string>& taken() const { return taken_; }
  // The addresses in the order sent, a repeated one as often as it was sent.
  const std::vector<support::IPAddress>& addresses() const { return addresses_; }
  // Each address once, in ascending byte order of its canonical text: the
  // slaves as the edits write them.
  const std::vector<support::IPAddress>& distinct() const { return distinct_; }
  bool empty() const { return sent_.empty(); }

 private:
  std::vector<std::string> sent_;
  std::optional<std::string> refusal_;
  std::vector<Entry> entries_;
  std::vector<Dropped> dropped_;
  std::vector<std::string> taken_;
  std::vector<support::IPAddress> addresses_;
  std::vector<support::IPAddress> distinct_;
};

}  // namespace vodarurer::dns
