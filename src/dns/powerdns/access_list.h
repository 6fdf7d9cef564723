#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "support/ipaddr.h"

// The one judge of PowerDNS's address lists, for the coverage check, the
// audit and the edit alike, as the server reads them (its lists cut as
// splitItems cuts them).
namespace vodarurer::dns::powerdns {

// What the server uses for a list it is not given ("" for none).
std::string_view listDefault(std::string_view key);

// Who may do something (allow-axfr-ips, allow-notify-from): the most
// specific entry holding an address decides, and an entry written with "!"
// refuses it; of equally specific entries the later one counts.
class AccessList {
 public:
  explicit AccessList(std::string_view value);
  bool allows(const support::IPAddress& address) const;

 private:
  struct Entry {
    support::IPNetwork network;
    bool allow;
  };
  std::vector<Entry> entries_;
};

// Whom the server sends NOTIFY to (also-notify, forward-notify), on the DNS
// port: an address, or one written with port 53. A network notifies no one,
// and another port misses the slave's server.
class NotifyTargets {
 public:
  explicit NotifyTargets(std::string_view value);
  bool notifies(const support::IPAddress& address) const;

 private:
  std::vector<std::string> addresses_;  // canonical forms
};

}  // namespace vodarurer::dns::powerdns
