/*
 * Reads the access settings once for the whole configuration, then tests each slave address
 * against them and gathers those not covered. Settings that cannot be read end the check before an
 * address is looked at.
 */
#include "dns/bind/coverage.h"

#include "dns/bind/access_settings.h"
#include "support/ipaddr.h"
#include "support/utf8.h"

namespace vodarurer::dns::bind {

Result<SlaveCoverage> CheckBindSlaveIPs(const std::string& namedConfPath, const std::vector<std::string>& slaveIPs,
                                        const ServerView& view, WalkTrail* trail) {
  if (support::trimUnicodeSpace(namedConfPath).empty()) return fail("named_conf_path is empty");
  auto settings = readAccessSettings(view, namedConfPath, trail);
  if (!settings) return fail(settings.error());
  SlaveCoverage coverage;
  for (const auto& slave : slaveIPs) {
    auto ip = support::IPAddress::parse(support::trimUnicodeSpace(slave));
    // Text that does not parse adds nothing to missing, so a list of only such texts, like an
    // empty one, counts as all present.
    if (ip && !slaveCovered(*settings, *ip)) coverage.missing.push_back(ip->str());
  }
  coverage.allPresent = coverage.missing.empty();
  return coverage;
}

}  // namespace vodarurer::dns::bind
