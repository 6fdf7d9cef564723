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

// What a list takes. The server refuses to start on a network in
// forward-notify ("Unparseable IP in forward-notify") and cannot notify a
// network in also-notify, while both take "address:port".
enum class ItemKind {
  addressOrNetwork,  // allow-axfr-ips, allow-notify-from: "!" refuses
  notifyTarget,      // also-notify, forward-notify: an address, or an address with a port
};

// The canonical form of an item ("10.1.2.3/8" is "10.0.0.0/8",
// "[2001:DB8::1]:053" is "[2001:db8::1]:53", "![2001:db8::7]" is
// "!2001:db8::7"), or nothing when the list cannot take it.
std::optional<std::string> canonicalItem(std::string_view text, ItemKind kind);

// One entry of an access list: a network (an address is its own /32 or
// /128), allowed or refused.
struct AccessEntry {
  support::IPNetwork network;
  bool allow = true;

  // Canonical: "!" for a refusal; an address without its full prefix.
  std::string text() const;
};

// An item as the server reads it: "!" refuses; an address or a network,
// IPv6 ones also in brackets ("[2001:db8::7]", "[2001:db8::]/64").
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
  // The entries that decide for some address: the last one of each
  // network, sorted by their text.
  std::vector<AccessEntry> deciding() const;

 private:
  std::vector<AccessEntry> entries_;
};

// An access list that also lets the slaves in, as the edit writes it.
struct SlavesAllowed {
  std::vector<std::string> items;    // canonical, sorted
  std::vector<std::string> yielded;  // the refusals that gave way, canonical
};

// Every address but the slaves keeps its verdict: each slave gets an entry
// of its own address, more specific than any network that holds it, so
// that a refused network stays refused around it. A refusal of exactly a
// slave's address is the one entry that gives way.
SlavesAllowed allowSlaves(std::string_view value, const std::vector<support::IPAddress>& slaves);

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
