#pragma once

#include <string>
#include <vector>

#include "support/error.h"
#include "dns/bind/config_reader.h"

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
// also-notify names it on the DNS port). Texts that are not addresses are
// passed over. Fails only for an empty path or an unreadable top-level file.
// With a trail, the check leaves in it what it read.
Result<SlaveCoverage> CheckBindSlaveIPs(const std::string& namedConfPath, const std::vector<std::string>& slaveIPs,
                                        const ServerView& view = support::systemFileSystem(),
                                        WalkTrail* trail = nullptr);

}  // namespace vodarurer::dns::bind
