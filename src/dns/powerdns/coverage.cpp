#include "dns/powerdns/coverage.h"

#include <set>

#include "support/ipaddr.h"
#include "support/utf8.h"

namespace vodarurer::dns::powerdns {

Result<SlaveCoverage> CheckPDNSSlaveIPs(const std::string& path, const std::vector<std::string>& slaveIPs) {
  SlaveCoverage coverage;
  if (support::trimUnicodeSpace(path).empty()) return coverage;
  auto settings = readEffectiveSettings(path);
  if (!settings) return fail(settings.error());
  coverage.includedManaged = std::move(settings->includedManaged);

  std::set<std::string> addresses;
  std::vector<support::IPNetwork> networks;
  for (const char* key : {"allow-axfr-ips", "allow-notify-from", "also-notify", "forward-notify"}) {
    auto value = settings->values.find(key);
    if (value == settings->values.end()) continue;
    for (const auto& item : splitItems(value->second)) {
      if (item.find('/') == std::string::npos) {
        if (auto address = support::canonicalIP(item)) addresses.insert(std::move(*address));
      } else if (auto network = support::IPNetwork::parse(item)) {
        networks.push_back(*network);
      }
    }
  }

  for (const auto& slave : slaveIPs) {
    auto address = support::IPAddress::parse(support::trimUnicodeSpace(slave));
    if (!address) continue;
    const std::string canonical = address->str();
    bool covered = addresses.contains(canonical);
    for (const auto& network : networks) covered = covered || network.contains(*address);
    if (!covered) coverage.missing.push_back(canonical);
  }
  coverage.allPresent = coverage.missing.empty();
  return coverage;
}

}  // namespace vodarurer::dns::powerdns
