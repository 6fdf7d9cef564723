/*
 * Compares the slaves' addresses with the transfer and notify lists the server ends up with, and
 * collects those that either list leaves out. The entry point taking candidates picks the path,
 * asks readingOf how the server reads it, and hands over to CheckPDNSSlaveIPs.
 */
#include "dns/powerdns/coverage.h"

#include "dns/powerdns/access_list.h"
#include "dns/powerdns/ensure.h"
#include "support/ipaddr.h"
#include "support/utf8.h"

namespace vodarurer::dns::powerdns {

Result<SlaveCoverage> CheckPDNSSlaveIPs(const std::string& path, const std::vector<std::string>& slaveIPs,
                                        const ServerReading& reading) {
  SlaveCoverage coverage;
  // A blank path returns with allPresent still false and nothing in missing.
  if (support::trimUnicodeSpace(path).empty()) return coverage;
  auto settings = readEffectiveSettings(path, reading);
  if (!settings) return fail(settings.error());
  coverage.includedManaged = std::move(settings->includedManaged);

  const AccessList transfer(settings->valueOf("allow-axfr-ips"));
  const NotifyTargets notified(settings->valueOf("also-notify"));
  for (const auto& slave : slaveIPs) {
    auto address = support::IPAddress::parse(support::trimUnicodeSpace(slave));
    // An entry that does not parse as an address is skipped and never reaches missing.
    if (!address) continue;
    if (!transfer.allows(*address) || !notified.notifies(*address)) coverage.missing.push_back(address->str());
  }
  // With pdns.conf read, an empty slave list therefore counts as all present.
  coverage.allPresent = coverage.missing.empty();
  return coverage;
}

Result<PDNSCoverage> CheckPDNSSlaveIPsCompat(const std::vector<std::string>& slaveIPs,
                                             const std::vector<std::string>& confCandidates,
                                             const support::FileSystem& files, const ReadingOf& readingOf) {
  PDNSCoverage coverage;
  coverage.path = FindPDNSConfPath(confCandidates, files);
  if (coverage.path.empty()) return coverage;
  auto slaves = CheckPDNSSlaveIPs(coverage.path, slaveIPs, readingOf(coverage.path));
  if (!slaves) return fail(slaves.error());
  coverage.slaves = std::move(*slaves);
  return coverage;
}

}  // namespace vodarurer::dns::powerdns
