/*
 * Picks a pdns.conf from the candidates, checks the slave addresses against it and returns the
 * verdict together with the path used.
 */
#include "dns/compat_checks.h"

namespace vodarurer::dns {

Result<PDNSCoverage> CheckPDNSSlaveIPsCompat(const std::vector<std::string>& slaveIPs,
                                             const std::vector<std::string>& confCandidates) {
  PDNSCoverage coverage;
  coverage.path = powerdns::FindPDNSConfPath(confCandidates);
  // Here slaves keeps its default value, so only the empty path tells a caller that nothing was
  // checked.
  if (coverage.path.empty()) return coverage;
  auto slaves = powerdns::CheckPDNSSlaveIPs(coverage.path, slaveIPs);
  if (!slaves) return fail(slaves.error());
  coverage.slaves = std::move(*slaves);
  return coverage;
}

}  // namespace vodarurer::dns
