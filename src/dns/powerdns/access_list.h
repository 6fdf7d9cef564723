#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/ipaddr.h"

// The one judge of PowerDNS's address lists, for the coverage check, the
// audit and the edit alike, as the server reads them (its lists cut as
// splitItems cuts them).
namespace vodarurer::dns::powerdns {

// One entry of an access list: a network (an address is its own /32 or
// /128), allowed or refused.
struct AccessEntry {
  support::IPNetwork network;
  bool allow = true;

  // Canonical: "!" for a refusal; an address without its full prefix.
  std::string text() const;
};

// An item as the server reads it: "!" refuses; an address or a network,
// IPv6 ones also in brackets ("[2001:db8::7]", "[2001:db8::]/64"). An
// IPv4-mapped address stays IPv6 and lets no IPv4 client in.
std::optional<AccessEntry> accessEntry(std::string_view item);

// Who may do something (allow-axfr-ips, allow-notify-from). The most
// specific entry holding an address decides; of entries of the same network
// the later one counts, as a live PowerDNS 4.7 shows: "127.0.0.2,
// !127.0.0.2" refuses a transfer to 127.0.0.2, "!127.0.0.2, 127.0.0.2"
// allows it.
class AccessList {
 public:
  explicit AccessList(std::string_view value);
  bool allows(const support::IPAddress& address) const;
  // Whether an entry of exactly the address's own network decides for it,
  // and how.
  std::optional<bool> ownEntry(const support::IPAddress& address) const;

 private:
  std::vector<AccessEntry> entries_;
};

// What the edit appends to an access list so that the slaves are let in and
// every other address keeps its verdict: an entry of each slave's own
// address, the most specific there is, for each slave that has none allowing
// it. Placed after the administrator's entries it also outweighs a refusal
// of exactly that address, the one entry that gives way.
struct SlaveEntries {
  std::vector<std::string> added;    // slave addresses, canonical
  std::vector<std::string> yielded;  // the refusals they outweigh ("!192.0.2.1")
};
SlaveEntries slaveEntries(std::string_view value, const std::vector<support::IPAddress>& slaves);

// A notify target as the server reads one (also-notify, forward-notify, a
// zone's ALSO-NOTIFY), on port 53 unless it says another: an IPv4 address in
// any form inet_aton takes ("127.0.19976", "0177.0.78.8"), with ":port";
// an IPv6 address, scoped ("fe80::1%lo") or in brackets ("[2001:db8::1]",
// "[2001:db8::1]:5300"); a port of 0 is the default port. Checked against
// PowerDNS 4.7, which sends to an IPv4-mapped address's IPv4 host.
struct NotifyTarget {
  std::optional<support::IPAddress> address;  // where NOTIFY goes; none for a scoped IPv6 address
  int port = 53;
};
std::optional<NotifyTarget> notifyTarget(std::string_view item);

// Whom the server sends NOTIFY to on the DNS port: a network notifies no
// one, and another port misses the slave's server.
class NotifyTargets {
 public:
  explicit NotifyTargets(std::string_view value);
  explicit NotifyTargets(const std::vector<std::string>& items);
  bool notifies(const support::IPAddress& address) const;

 private:
  std::vector<support::IPAddress> addresses_;
};

}  // namespace vodarurer::dns::powerdns
