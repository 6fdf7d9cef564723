/*
 * Turns the text of PowerDNS address lists into values and answers questions about single
 * addresses. Access lists go item by item through accessEntry into AccessList, where the longest
 * matching prefix decides; slaveEntries builds on that to find the slave addresses an edit has to
 * append. Notify lists take another path: notifyTarget tries the IPv4 reading, then the IPv6 one,
 * and NotifyTargets keeps the addresses reached on port 53. Items that cannot be read are dropped
 * without an error, so a list made only of such items acts like an empty one.
 */
#include "dns/powerdns/access_list.h"

#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <limits>

#include "dns/powerdns/conf_syntax.h"
#include "support/integer_text.h"

namespace vodarurer::dns::powerdns {

namespace {

support::IPNetwork hostNetwork(const support::IPAddress& address) {
  return *support::IPNetwork::parse(address.str() + (address.isV4() ? "/32" : "/128"));
}

bool isHost(const support::IPNetwork& network) {
  return network.prefixLength() == (network.address().isV4() ? 32 : 128);
}

// The bytes pass through their text form because parse builds the address. The family must match
// what bytes points to: 4 bytes for AF_INET, 16 for AF_INET6.
std::optional<support::IPAddress> fromBytes(int family, const void* bytes) {
  char text[INET6_ADDRSTRLEN] = {};
  if (!::inet_ntop(family, bytes, text, sizeof text)) return std::nullopt;
  return support::IPAddress::parse(text);
}

// The port after an IPv6 address's "]:", read as std::stoul reads it
// (blanks, a sign, digits, anything after them ignored), or nothing where
// the server gives up on the address.
std::optional<long> bracketPort(const std::string& text) {
  std::size_t i = 0;
  while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) i++;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  long value = 0;
  std::size_t digits = 0;
  for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); i++, digits++) {
    // The cap keeps a long run of digits from overflowing a 64-bit long and coming out as a valid
    // port; a capped value is still far above 65535 and is refused below.
    value = std::min<long>(value * 10 + (text[i] - '0'), 1L << 40);
  }
  // "-0" counts as port 0, while "-1" is refused.
  if (digits == 0 || (negative && value != 0) || value > 65535) return std::nullopt;
  return value;
}

// inet_aton's forms, with ":port" read as strtol reads it into an int.
std::optional<NotifyTarget> ipv4Target(const std::string& text) {
  in_addr address{};
  NotifyTarget target;
  const auto colon = text.find(':');
  std::string host = text;
  if (colon != std::string::npos) {
    if (colon + 1 == text.size()) return std::nullopt;
    const char* start = text.c_str() + colon + 1;
    char* end = nullptr;
    // The value is narrowed to int before the range check, so with a 32-bit int and a 64-bit long
    // 4294967349 (2^32 + 53) is read as port 53.
    const int port = static_cast<int>(std::strtol(start, &end, 10));
    if (port < 0 || port > 65535 || *end != '\0') return std::nullopt;
    target.port = port;
    host = text.substr(0, colon);
  }
  // With fewer than four parts the last one fills the remaining bytes: in "127.0.19976", 19976 is
  // 78 * 256 + 8, which gives 127.0.78.8.
  if (::inet_aton(host.c_str(), &address) == 0) return std::nullopt;
  target.address = fromBytes(AF_INET, &address);
  return target;
}

std::optional<NotifyTarget> ipv6Target(const std::string& text) {
  std::string host = text;
  NotifyTarget target;
  if (text.starts_with('[')) {
    const auto close = text.find(']');
    if (close == std::string::npos) return std::nullopt;
    host = text.substr(1, close - 1);
    if (close + 1 != text.size()) {
      // Only ":" may follow the bracket. "[::1]:" gets past this test with no port text, and
      // bracketPort then refuses it for having no digits.
      if (close + 2 > text.size() || text[close + 1] != ':') return std::nullopt;
      const auto port = bracketPort(text.substr(close + 2));
      if (!port) return std::nullopt;
      target.port = int(*port);
    }
  }
  in6_addr address{};
  if (::inet_pton(AF_INET6, host.c_str(), &address) == 1) {
    target.address = fromBytes(AF_INET6, &address);
    return target;
  }
  // A scoped address, as the server's numeric lookup takes it: an IPv6
  // address, "%", and an interface's number or name. Read here rather than
  // by getaddrinfo, which a static program cannot call.
  const std::size_t percent = host.find('%');
  if (percent == std::string::npos || percent + 1 == host.size()) return std::nullopt;
  if (::inet_pton(AF_INET6, host.substr(0, percent).c_str(), &address) != 1) return std::nullopt;
  const std::string scope = host.substr(percent + 1);
  // all_of holds for an empty range, so this needs the earlier check that something follows the
  // "%".
  const bool numbered = std::all_of(scope.begin(), scope.end(), [](unsigned char c) { return std::isdigit(c); });
  if (numbered) {
    const auto id = support::parseDigits(scope, 10, false);
    if (!id || *id > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
  } else if (::if_nametoindex(scope.c_str()) == 0) {
    return std::nullopt;
  }
  // The address stays empty although the target is valid, so NotifyTargets skips it and no slave
  // counts as notified through it.
  return target;
}

// An IPv4-mapped address reaches its IPv4 host.
support::IPAddress unmapped(const support::IPAddress& address) {
  const auto& b = address.bytes();
  const bool mapped = !address.isV4() && std::all_of(b.begin(), b.begin() + 10, [](auto x) { return x == 0; }) &&
                      b[10] == 0xff && b[11] == 0xff;
  if (!mapped) return address;
  in_addr v4{};
  std::copy(b.begin() + 12, b.end(), reinterpret_cast<std::uint8_t*>(&v4));
  return *fromBytes(AF_INET, &v4);
}

}  // namespace

std::string AccessEntry::text() const {
  return (allow ? "" : "!") + (isHost(network) ? network.address().str() : network.str());
}

std::optional<AccessEntry> accessEntry(std::string_view item) {
  AccessEntry entry;
  if (item.starts_with('!')) {
    entry.allow = false;
    item.remove_prefix(1);
  }
  std::string_view prefix;
  // The prefix has to come off before the brackets: "[2001:db8::]/64" ends in "]" only once "/64"
  // is gone. The prefix keeps its slash, so a bare "/" still goes to the network parser.
  if (auto slash = item.find('/'); slash != std::string_view::npos) {
    prefix = item.substr(slash);
    item = item.substr(0, slash);
  }
  if (item.size() > 2 && item.starts_with('[') && item.ends_with(']')) item = item.substr(1, item.size() - 2);
  auto address = support::IPAddress::parse(item);
  if (!address) return std::nullopt;
  if (prefix.empty()) {
    entry.network = hostNetwork(*address);
    return entry;
  }
  auto network = support::IPNetwork::parse(address->str() + std::string(prefix));
  if (!network) return std::nullopt;
  entry.network = *network;
  return entry;
}

AccessList::AccessList(std::string_view value) {
  for (const auto& item : splitItems(value)) {
    if (auto entry = accessEntry(item)) entries_.push_back(*entry);
  }
}

bool AccessList::allows(const support::IPAddress& address) const {
  int best = -1;
  bool allowed = false;
  for (const auto& e : entries_) {
    if (e.network.prefixLength() >= best && e.network.contains(address)) {
      best = e.network.prefixLength();
      allowed = e.allow;
    }
  }
  return allowed;
}

std::optional<bool> AccessList::ownEntry(const support::IPAddress& address) const {
  const support::IPNetwork own = hostNetwork(address);
  std::optional<bool> decides;
  for (const auto& e : entries_) {
    if (e.network == own) decides = e.allow;
  }
  return decides;
}

SlaveEntries slaveEntries(std::string_view value, const std::vector<support::IPAddress>& slaves) {
  const AccessList list(value);
  SlaveEntries out;
  for (const auto& slave : slaves) {
    const std::optional<bool> own = list.ownEntry(slave);
    if (own == true) continue;
    out.added.push_back(slave.str());
    if (own == false) out.yielded.push_back("!" + slave.str());
  }
  return out;
}

std::optional<NotifyTarget> notifyTarget(std::string_view item) {
  if (item.empty()) return std::nullopt;
  const std::string text(item);
  auto target = ipv4Target(text);
  if (!target) target = ipv6Target(text);
  if (!target) return std::nullopt;
  if (target->port == 0) target->port = 53;
  if (target->address) target->address = unmapped(*target->address);
  return target;
}

NotifyTargets::NotifyTargets(std::string_view value) : NotifyTargets(splitItems(value)) {}

NotifyTargets::NotifyTargets(const std::vector<std::string>& items) {
  for (const auto& item : items) {
    auto target = notifyTarget(item);
    if (target && target->address && target->port == 53) addresses_.push_back(*target->address);
  }
}

bool NotifyTargets::notifies(const support::IPAddress& address) const {
  // The stored addresses were unmapped by notifyTarget, so the one asked about must be unmapped
  // too or the two forms would never be equal.
  return std::find(addresses_.begin(), addresses_.end(), unmapped(address)) != addresses_.end();
}

}  // namespace vodarurer::dns::powerdns
