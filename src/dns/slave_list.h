#pragma once

#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include "support/ipaddr.h"

namespace vodarurer::dns {

// The controller's slave list as the program takes it: read once, where it
// arrives, into the entries as they were sent and the addresses they stand
// for. The edits, the coverage checks, the audits and the node probes all
// take this one reading, so that no two of them can read an entry
// differently. An entry is an address when, trimmed of white space, it is a
// literal IP address (support::IPAddress::parse); any other entry serves no
// slave and is passed over wherever addresses are judged. Entries that are
// refused outright (with their reasons) are to be decided here, in the one
// place the list is read.
class SlaveList {
 public:
  struct Entry {
    std::string text;  // trimmed
    std::optional<support::IPAddress> address;
  };

  SlaveList() = default;
  explicit SlaveList(std::vector<std::string> sent);
  SlaveList(std::initializer_list<std::string> sent) : SlaveList(std::vector<std::string>(sent)) {}

  // As the controller sent them, in its order: what the log lines show.
  const std::vector<std::string>& sent() const { return sent_; }
  // One for each entry sent, in the same order.
  const std::vector<Entry>& entries() const { return entries_; }
  // The addresses in the order sent, a repeated one as often as it was sent.
  const std::vector<support::IPAddress>& addresses() const { return addresses_; }
  // Each address once, in ascending byte order of its canonical text: the
  // slaves as the edits write them.
  const std::vector<support::IPAddress>& distinct() const { return distinct_; }
  bool empty() const { return sent_.empty(); }

 private:
  std::vector<std::string> sent_;
  std::vector<Entry> entries_;
  std::vector<support::IPAddress> addresses_;
  std::vector<support::IPAddress> distinct_;
};

}  // namespace vodarurer::dns
