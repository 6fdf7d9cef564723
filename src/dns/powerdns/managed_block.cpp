#include "dns/powerdns/managed_block.h"

#include <set>

#include "dns/powerdns/conf_syntax.h"
#include "support/ipaddr.h"
#include "support/textfmt.h"
#include "support/utf8.h"

namespace vodarurer::dns::powerdns {

namespace {

using ItemSet = std::set<std::string>;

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

// "192.0.2.9:5300" or "[2001:db8::1]:5300" (also "[2001:db8::1]").
std::optional<std::string> canonicalAddressWithPort(std::string_view text) {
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
  if (port.empty()) return address->str();
  auto number = parsePort(port);
  if (!number) return std::nullopt;
  const std::string p = std::to_string(*number);
  return address->isV4() ? address->str() + ":" + p : "[" + address->str() + "]:" + p;
}

void addItems(std::string_view value, ItemKind kind, ItemSet& into) {
  for (const auto& item : splitItems(value)) {
    if (auto canonical = canonicalItem(item, kind)) into.insert(std::move(*canonical));
  }
}

std::vector<std::string> merged(ItemSet items, const std::vector<std::string>& fixed,
                                const std::vector<std::string>& slaves) {
  items.insert(fixed.begin(), fixed.end());
  items.insert(slaves.begin(), slaves.end());
  return {items.begin(), items.end()};
}

std::string listLine(std::string_view key, const std::vector<std::string>& items) {
  return std::string(key) + "=" + support::join(items, ", ") + "\n";
}

}  // namespace

std::optional<std::string> canonicalItem(std::string_view text, ItemKind kind) {
  if (auto address = support::canonicalIP(text)) return address;
  if (kind == ItemKind::addressOrNetwork) {
    if (auto network = support::IPNetwork::parse(text)) return network->str();
    return std::nullopt;
  }
  return canonicalAddressWithPort(text);
}

ManagedLists mergeLists(std::string_view content, const std::vector<std::string>& slaves) {
  ItemSet transfer, sources, targets, forwarded;
  for (const auto& line : logicalLines(splitLines(content))) {
    if (!line.setting) continue;
    const Setting& s = *line.setting;
    if (s.key == "allow-axfr-ips") addItems(s.value, ItemKind::addressOrNetwork, transfer);
    if (s.key == "allow-notify-from") addItems(s.value, ItemKind::addressOrNetwork, sources);
    if (s.key == "also-notify") addItems(s.value, ItemKind::notifyTarget, targets);
    if (s.key == "forward-notify") addItems(s.value, ItemKind::notifyTarget, forwarded);
  }
  return {
      .transfer = merged(std::move(transfer), {"127.0.0.0/8"}, slaves),
      .notifySources = merged(std::move(sources), {"0.0.0.0/0", "::/0"}, slaves),
      .notifyTargets = merged(std::move(targets), {}, slaves),
      .forwarded = merged(std::move(forwarded), {}, slaves),
  };
}

std::string managedBlock(const ManagedLists& lists) {
  std::string block = std::string(kManagedBegin) + "\n";
  block += "primary=yes\n";
  block += "disable-axfr=no\n";
  block += listLine("allow-axfr-ips", lists.transfer);
  block += listLine("allow-notify-from", lists.notifySources);
  block += listLine("also-notify", lists.notifyTargets);
  block += listLine("forward-notify", lists.forwarded);
  block += "allow-unsigned-notify=yes\n";
  block += std::string(kManagedEnd) + "\n";
  return block;
}

std::string keptLines(std::string_view content) {
  const auto physical = splitLines(content);
  std::string kept;
  bool firstLine = true;
  for (const auto& line : logicalLines(physical)) {
    if (line.setting && isManagedKey(line.setting->key)) continue;
    if (line.count == 1 && !line.setting) {
      const std::string_view text = support::trimUnicodeSpace(physical[line.first]);
      if (text == kManagedBegin || text == kManagedEnd) continue;
    }
    for (std::size_t i = line.first; i < line.first + line.count; i++) {
      if (!firstLine) kept += '\n';
      kept += physical[i];
      firstLine = false;
    }
  }
  return kept;
}

std::string editedConf(std::string_view content, const std::vector<std::string>& slaves) {
  const std::vector<std::string> slaveSet = support::canonicalIPList(slaves);
  const ManagedLists lists = mergeLists(content, slaveSet);
  std::string kept = keptLines(content);
  while (!kept.empty() && kept.back() == '\n') kept.pop_back();
  return kept + "\n\n" + managedBlock(lists) + "\n";
}

}  // namespace vodarurer::dns::powerdns
