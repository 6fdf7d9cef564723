#pragma once

#include <functional>
#include <string>
#include <vector>

#include "dns/powerdns/conf_syntax.h"
#include "dns/slave_list.h"
#include "support/error.h"

// Whether pdns.conf, as the server reads it with its include-dir, serves
// the slaves. Read-only.
namespace vodarurer::dns::powerdns {

struct SlaveCoverage {
  bool allPresent = false;
  std::vector<std::string> missing;  // canonical forms, in the order of the slave list
  // include-dir files that set managed keys after the block.
  std::vector<EffectiveSettings::IncludedFile> includedManaged;
};

// A slave is served when the values the server ends up with (its defaults
// for what is not set) let it transfer (allow-axfr-ips allows it) and notify
// it (also-notify names it on the DNS port); see access_list.h. Being
// allowed to send notifies (allow-notify-from) serves no slave. An empty
// path serves nothing; only an unreadable pdns.conf fails.
Result<SlaveCoverage> CheckPDNSSlaveIPs(const std::string& path, const SlaveList& slaves,
                                        const ServerReading& reading);

struct PDNSCoverage {
  SlaveCoverage slaves;
  std::string path;  // the pdns.conf checked; empty when none was found
};

// How the server reads the pdns.conf at a path.
using ReadingOf = std::function<ServerReading(const std::string& confPath)>;

// The slave coverage of the first pdns.conf candidate that exists. Without
// one, nothing is covered (no missing list, an empty path) and nothing fails.
Result<PDNSCoverage> CheckPDNSSlaveIPsCompat(const SlaveList& slaves,
                                             const std::vector<std::string>& confCandidates,
                                             const support::FileSystem& files, const ReadingOf& readingOf);

}  // namespace vodarurer::dns::powerdns
