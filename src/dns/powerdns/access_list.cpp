#include "dns/powerdns/access_list.h"

#include <algorithm>

#include "dns/powerdns/conf_syntax.h"
#include "dns/powerdns/managed_block.h"

namespace vodarurer::dns::powerdns {

std::string_view listDefault(std::string_view key) {
  if (key == "allow-axfr-ips") return "127.0.0.0/8,::1";
  if (key == "allow-notify-from") return "0.0.0.0/0,::/0";
  return "";
}

AccessList::AccessList(std::string_view value) {
  for (std::string_view item : splitItems(value)) {
    const bool allow = !item.starts_with('!');
    if (!allow) item.remove_prefix(1);
    if (auto network = support::IPNetwork::parse(item)) {
      entries_.push_back({*network, allow});
    } else if (auto address = support::IPAddress::parse(item)) {
      entries_.push_back({*support::IPNetwork::parse(address->str() + (address->isV4() ? "/32" : "/128")), allow});
    }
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

NotifyTargets::NotifyTargets(std::string_view value) {
  for (const auto& item : splitItems(value)) {
    auto target = canonicalItem(item, ItemKind::notifyTarget);
    if (!target) continue;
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
