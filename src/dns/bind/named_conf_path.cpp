/*
 * Compares paths with the usual named.conf places by exact text, and searches candidates in order.
 */
#include "dns/bind/named_conf_path.h"

#include <algorithm>

#include "support/files.h"

namespace vodarurer::dns::bind {

bool isNamedConfCandidate(const std::string& path) {
  return std::find(kNamedConfCandidates.begin(), kNamedConfCandidates.end(), path) != kNamedConfCandidates.end();
}

std::optional<std::string> findNamedConf(const support::FileSystem& files, const std::vector<std::string>& candidates) {
  for (const auto& candidate : candidates) {
    // Only the check uses the cleaned path; the caller gets the candidate as written.
    if (!candidate.empty() && files.exists(support::cleanPath(candidate))) return candidate;
  }
  return std::nullopt;
}

}  // namespace vodarurer::dns::bind
