#include "dns/bind/coverage.h"

#include "dns/bind/slave_config.h"
#include "support/utf8.h"

namespace vodarurer::dns::bind {

SlaveCoverage slaveCoverage(const AccessSettings& settings, const SlaveList& slaves) {
  SlaveCoverage coverage;
  for (const auto& address : slaves.addresses()) {
    if (!slaveCovered(settings, address)) coverage.missing.push_back(address.str());
  }
  coverage.allPresent = coverage.missing.empty();
  return coverage;
}

Result<SlaveCoverage> CheckBindSlaveIPs(const std::string& namedConfPath, const SlaveList& slaves,
                                        const ServerView& view) {
  if (support::trimUnicodeSpace(namedConfPath).empty()) return fail("named_conf_path is empty");
  auto reading = readSlaveConfig(view, namedConfPath);
  if (!reading) return fail(reading.error());
  return slaveCoverage(reading->access, slaves);
}

}  // namespace vodarurer::dns::bind
