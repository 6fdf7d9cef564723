/*
 * Reads address lists into canonical values and answers whom they admit or notify. An access list
 * is cut by splitItems, each item becomes a network with a verdict through accessEntry, and the
 * longest prefix holding an address decides. A notify list is reduced to the address strings
 * reached on port 53. Both constructors drop an item that does not parse and keep the rest.
 * allowSlaves starts from the deciding entries and gives back the items of a new list.
 */
#include "dns/powerdns/access_list.h"

#include <algorithm>
#include <map>

#include "dns/powerdns/conf_syntax.h"

namespace vodarurer::dns::powerdns {

namespace {

// The cap of five characters keeps the sum far inside an int. Leading zeros pass, so "053" gives
// 53, while "0", "65536" and "000053" are refused.
std::optional<int> parsePort(std::string_view text) {
  if (text.empty() || text.size() > 5) return std::nullopt;
  int port = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    port = port * 10 + (c - '0');
  }
  if (port < 1 || port > 65535) return std::nullopt;
  return port;
}

// "192.0.2.9", "192.0.2.9:5300", "[2001:db8::1]" or "[2001:db8::1]:5300".
std::optional<std::string> canonicalNotifyTarget(std::string_view text) {
  // Tried before any cutting at colons: "2001:db8::53" is a whole address, and the split below
  // would take its "53" for a port.
  if (auto address = support::canonicalIP(text)) return address;
  std::string_view host;
  std::string_view port;
  if (text.starts_with('[')) {
    auto close = text.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    host = text.substr(1, close - 1);
    std::string_view rest = text.substr(close + 1);
    if (!rest.empty()) {
      if (!rest.starts_with(':')) return std::nullopt;
      port = rest.substr(1);
      if (port.empty()) return std::nullopt;
    }
  } else {
    auto colon = text.rfind(':');
    if (colon == std::string_view::npos) return std::nullopt;
    host = text.substr(0, colon);
    port = text.substr(colon + 1);
    if (port.empty()) return std::nullopt;
  }
  auto address = support::IPAddress::parse(host);
  if (!address) return std::nullopt;
  // An empty port can only mean a bracketed address with nothing behind it, since a colon without
  // digits was refused in both branches.
  if (port.empty()) return address->str();
  auto number = parsePort(port);
  if (!number) return std::nullopt;
  const std::string p = std::to_string(*number);
  return address->isV4() ? address->str() + ":" + p : "[" + address->str() + "]:" + p;
}

// The full prefix makes a single address comparable by == with the networks read from a list.
support::IPNetwork hostNetwork(const support::IPAddress& address) {
  return *support::IPNetwork::parse(address.str() + (address.isV4() ? "/32" : "/128"));
}

bool isHost(const support::IPNetwork& network) {
  return network.prefixLength() == (network.address().isV4() ? 32 : 128);
}

}  // namespace

std::optional<std::string> canonicalItem(std::string_view text, ItemKind kind) {
  if (kind == ItemKind::notifyTarget) return canonicalNotifyTarget(text);
  auto entry = accessEntry(text);
  if (!entry) return std::nullopt;
  return entry->text();
}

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

std::vector<AccessEntry> AccessList::deciding() const {
  std::map<std::string, AccessEntry> last;  // by network
  for (const auto& e : entries_) last.insert_or_assign(e.network.str(), e);
  std::vector<AccessEntry> out;
  for (auto& [network, entry] : last) out.push_back(entry);
  std::sort(out.begin(), out.end(), [](const AccessEntry& a, const AccessEntry& b) { return a.text() < b.text(); });
  return out;
}

SlavesAllowed allowSlaves(std::string_view value, const std::vector<support::IPAddress>& slaves) {
  std::vector<AccessEntry> entries = AccessList(value).deciding();
  SlavesAllowed out;
  for (const auto& slave : slaves) {
    const support::IPNetwork own = hostNetwork(slave);
    // Searched anew for each slave, because push_back may invalidate iterators. A slave named
    // twice finds the entry its first turn added.
    auto same = std::find_if(entries.begin(), entries.end(), [&](const AccessEntry& e) { return e.network == own; });
    if (same == entries.end()) {
      entries.push_back({own, true});
    } else if (!same->allow) {
      // The text is taken before the verdict flips, so it still carries its "!".
      out.yielded.push_back(same->text());
      same->allow = true;
    }
  }
  for (const auto& e : entries) out.items.push_back(e.text());
  std::sort(out.items.begin(), out.items.end());
  return out;
}

NotifyTargets::NotifyTargets(std::string_view value) {
  for (const auto& item : splitItems(value)) {
    auto target = canonicalNotifyTarget(item);
    if (!target) continue;
    // The bare address is tested first: "2001:db8::53" also ends with ":53" and would be cut short
    // below. The canonical form has already turned ":053" into ":53".
    if (support::canonicalIP(*target)) {
      addresses_.push_back(*target);
    } else if (target->ends_with(":53")) {
      std::string host = target->substr(0, target->size() - 3);
      if (host.starts_with('[')) host = host.substr(1, host.size() - 2);
      addresses_.push_back(host);
    }
  }
}

bool NotifyTargets::notifies(const support::IPAddress& address) const {
  return std::find(addresses_.begin(), addresses_.end(), address.str()) != addresses_.end();
}

}  // namespace vodarurer::dns::powerdns
