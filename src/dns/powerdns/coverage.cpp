#include "dns/powerdns/coverage.h"

#include "dns/powerdns/access_list.h"
#include "dns/powerdns/ensure.h"
#include "support/ipaddr.h"
#include "support/utf8.h"

namespace vodarurer::dns::powerdns {

namespace {

// What the server uses for the list: its value, or the server's default.
std::string_view valueOf(const EffectiveSettings& settings, std::string_view key) {
  auto it = settings.values.find(key);
  return it == settings.values.end() ? listDefault(key) : std::string_view(it->second);
}

}  // namespace

Result<SlaveCoverage> CheckPDNSSlaveIPs(const std::string& path, const std::vector<std::string>& slaveIPs,
                                        const support::FileSystem& files) {
  SlaveCoverage coverage;
  if (support::trimUnicodeSpace(path).empty()) return coverage;
  auto settings = readEffectiveSettings(path, files);
  if (!settings) return fail(settings.error());
  coverage.includedManaged = std::move(settings->includedManaged);

  const AccessList transfer(valueOf(*settings, "allow-axfr-ips"));
  const NotifyTargets notified(valueOf(*settings, "also-notify"));
  for (const auto& slave : slaveIPs) {
    auto address = support::IPAddress::parse(support::trimUnicodeSpace(slave));
    if (!address) continue;
    if (!transfer.allows(*address) || !notified.notifies(*address)) coverage.missing.push_back(address->str());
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
