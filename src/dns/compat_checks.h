#pragma once

#include <string>
#include <vector>

#include "dns/powerdns/coverage.h"
#include "dns/powerdns/ensure.h"
#include "support/error.h"

namespace vodarurer::dns {

struct PDNSCoverage {
  powerdns::SlaveCoverage slaves;
  std::string path;  // the pdns.conf checked; empty when none was found
};

// The slave coverage of the pdns.conf the server uses. Without one, nothing
// is covered (no missing list, an empty path) and nothing fails.
Result<PDNSCoverage> CheckPDNSSlaveIPsCompat(const std::vector<std::string>& slaveIPs,
                                             const std::vector<std::string>& confCandidates =
                                                 powerdns::kPDNSConfCandidates);

}  // namespace vodarurer::dns
