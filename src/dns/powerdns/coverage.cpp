#include "dns/powerdns/coverage.h"

#include <set>

#include "dns/powerdns/ensure.h"
#include "dns/powerdns/managed_block.h"
#include "support/ipaddr.h"
#include "support/utf8.h"

namespace vodarurer::dns::powerdns {

namespace {

struct AddressList {
  std::set<std::string> addresses;
  std::vector<support::IPNetwork> networks;

  bool holds(const support::IPAddress& address) const {
    if (addresses.contains(address.str())) return true;
    for (const auto& network : networks) {
      if (network.contains(address)) return true;
    }
    return false;
  }
};

AddressList transferList(std::string_view value) {
  AddressList list;
  for (const auto& item : splitItems(value)) {
    if (auto address = support::canonicalIP(item)) {
      list.addresses.insert(std::move(*address));
    } else if (auto network = support::IPNetwork::parse(item)) {
      list.networks.push_back(*network);
    }
  }
  return list;
}

// The addresses notified, whatever port they are notified on.
AddressList notifyList(std::string_view value) {
  AddressList list;
  for (const auto& item : splitItems(value)) {
    auto target = canonicalItem(item, ItemKind::notifyTarget);
    if (!target) continue;
    if (target->starts_with('[')) {
      list.addresses.insert(target->substr(1, target->find(']') - 1));
    } else if (support::canonicalIP(*target)) {
      list.addresses.insert(*target);
    } else {
      list.addresses.insert(target->substr(0, target->rfind(':')));
    }
  }
  return list;
}

std::string_view valueOf(const EffectiveSettings& settings, std::string_view key) {
  auto it = settings.values.find(key);
  return it == settings.values.end() ? std::string_view() : std::string_view(it->second);
}

}  // namespace

Result<SlaveCoverage> CheckPDNSSlaveIPs(const std::string& path, const std::vector<std::string>& slaveIPs,
                                        const support::FileSystem& files) {
  SlaveCoverage coverage;
  if (support::trimUnicodeSpace(path).empty()) return coverage;
  auto settings = readEffectiveSettings(path, files);
  if (!settings) return fail(settings.error());
  coverage.includedManaged = std::move(settings->includedManaged);

  const AddressList transfer = transferList(valueOf(*settings, "allow-axfr-ips"));
  const AddressList notified = notifyList(valueOf(*settings, "also-notify"));
  for (const auto& slave : slaveIPs) {
    auto address = support::IPAddress::parse(support::trimUnicodeSpace(slave));
    if (!address) continue;
    if (!transfer.holds(*address) || !notified.holds(*address)) coverage.missing.push_back(address->str());
  }
  coverage.allPresent = coverage.missing.empty();
  return coverage;
}

Result<PDNSCoverage> CheckPDNSSlaveIPsCompat(const std::vector<std::string>& slaveIPs,
                                             const std::vector<std::string>& confCandidates,
                                             const support::FileSystem& files) {
  PDNSCoverage coverage;
  coverage.path = FindPDNSConfPath(confCandidates, files);
  if (coverage.path.empty()) return coverage;
  auto slaves = CheckPDNSSlaveIPs(coverage.path, slaveIPs, files);
  if (!slaves) return fail(slaves.error());
  coverage.slaves = std::move(*slaves);
  return coverage;
}

}  // namespace vodarurer::dns::powerdns
