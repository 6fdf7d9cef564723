#pragma once

#include <string>
#include <vector>

#include "dns/powerdns/conf_syntax.h"
#include "support/error.h"

// Whether pdns.conf, as the server reads it with its include-dir, lists
// the slave addresses in its transfer or notify settings. Read-only.
namespace vodarurer::dns::powerdns {

struct SlaveCoverage {
  bool allPresent = false;
  std::vector<std::string> missing;  // canonical forms, in the order of the slave list
  // include-dir files that set managed keys after the block.
  std::vector<EffectiveSettings::IncludedFile> includedManaged;
};

// A slave is covered when allow-axfr-ips, allow-notify-from, also-notify or
// forward-notify (their values as the server ends up with them) lists its
// address or a network holding it. An empty path is covered by nothing;
// only an unreadable pdns.conf fails.
Result<SlaveCoverage> CheckPDNSSlaveIPs(const std::string& path, const std::vector<std::string>& slaveIPs);

}  // namespace vodarurer::dns::powerdns
