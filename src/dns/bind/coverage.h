#pragma once

#include <string>
#include <vector>

#include "dns/bind/access_settings.h"
#include "dns/bind/config_reader.h"
#include "dns/slave_list.h"
#include "support/error.h"

// Whether named lets each slave transfer the zones and notifies it, judged
// on the whole configuration (the options and every view) with the one
// judge of access lists. Read-only.
namespace vodarurer::dns::bind {

struct SlaveCoverage {
  bool allPresent = false;
  std::vector<std::string> missing;  // canonical forms, in the order of the slave list
};

// A slave is covered when, wherever zones are served from, named lets it
// transfer (the first element of allow-transfer that matches it allows it;
// without the setting, everyone may) and notifies it (notify is not off and
// also-notify names it on the DNS port). Entries that are not addresses are
// passed over.
SlaveCoverage slaveCoverage(const AccessSettings& settings, const SlaveList& slaves);

// The same on the configuration as it reads now. Fails only for an empty
// path or an unreadable top-level file.
Result<SlaveCoverage> CheckBindSlaveIPs(const std::string& namedConfPath, const SlaveList& slaves,
                                        const ServerView& view = support::systemFileSystem());

}  // namespace vodarurer::dns::bind
