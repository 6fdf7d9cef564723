#include "dns/powerdns/coverage.h"

#include "dns/powerdns/access_list.h"
#include "dns/powerdns/ensure.h"
#include "support/utf8.h"

namespace vodarurer::dns::powerdns {

Result<SlaveCoverage> CheckPDNSSlaveIPs(const std::string& path, const SlaveList& slaves,
                                        const ServerReading& reading) {
  SlaveCoverage coverage;
  if (support::trimUnicodeSpace(path).empty()) return coverage;
  auto settings = readEffectiveSettings(path, reading);
  if (!settings) return fail(settings.error());
  coverage.includedManaged = std::move(settings->includedManaged);

  const AccessList transfer(settings->valueOf("allow-axfr-ips"));
  const NotifyTargets notified(settings->valueOf("also-notify"));
  for (const auto& address : slaves.addresses()) {
    if (!transfer.allows(address) || !notified.notifies(address)) coverage.missing.push_back(address.str());
  }
  coverage.allPresent = coverage.missing.empty();
  return coverage;
}

Result<PDNSCoverage> CheckPDNSSlaveIPsCompat(const SlaveList& slaves,
                                             const std::vector<std::string>& confCandidates,
                                             const support::FileSystem& files, const ReadingOf& readingOf) {
  PDNSCoverage coverage;
  coverage.path = FindPDNSConfPath(confCandidates, files);
  if (coverage.path.empty()) return coverage;
  auto checked = CheckPDNSSlaveIPs(coverage.path, slaves, readingOf(coverage.path));
  if (!checked) return fail(checked.error());
  coverage.slaves = std::move(*checked);
  return coverage;
}

}  // namespace vodarurer::dns::powerdns
