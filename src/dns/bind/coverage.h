#pragma once

#include <string>
#include <unordered_set>
#include <vector>

#include "support/file_system.h"
#include "support/error.h"

// Whether the slave addresses appear in some transfer or notify list of the
// whole configuration (options, views and zones alike). Read-only, and
// looser than the options maintenance: a mention anywhere counts, except in
// an allow-transfer or allow-notify list that may deny the slave anyway
// (named stops at the first element that matches: "none; <slave>;" denies).
namespace vodarurer::dns::bind {

struct SlaveCoverage {
  bool allPresent = false;
  std::vector<std::string> missing;  // canonical forms, in the order of the slave list
};

// Fails only for an empty path or an unreadable top-level file; included
// files that cannot be read contribute no addresses.
Result<SlaveCoverage> CheckBindSlaveIPs(const std::string& namedConfPath, const std::vector<std::string>& slaveIPs,
                                        const support::FileSystem& files = support::systemFileSystem());

// Adds the canonical form of every address written in the text (of a
// network, its own address).
void extractIPsToSet(std::string_view text, std::unordered_set<std::string>& addresses);

// The slaves (trimmed, canonical) whose address is not in the set; texts
// that are not addresses are passed over.
std::vector<std::string> diffMissing(const std::vector<std::string>& slaveIPs,
                                     const std::unordered_set<std::string>& addresses);

}  // namespace vodarurer::dns::bind
