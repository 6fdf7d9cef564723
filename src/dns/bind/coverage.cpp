#include "dns/bind/coverage.h"

#include "dns/bind/comments.h"
#include "dns/bind/patterns.h"
#include "support/files.h"
#include "support/ipaddr.h"
#include "support/utf8.h"

namespace vodarurer::dns::bind {

Result<SlaveCoverage> CheckBindSlaveIPs(const std::string& namedConfPath, const std::vector<std::string>& slaveIPs) {
  if (support::trimUnicodeSpace(namedConfPath).empty()) return fail("named_conf_path is empty");
  std::unordered_set<std::string> visited, addresses;
  if (auto st = collectBindIPs(namedConfPath, visited, addresses); !st) return fail(st.error());
  SlaveCoverage coverage;
  coverage.missing = diffMissing(slaveIPs, addresses);
  coverage.allPresent = coverage.missing.empty();
  return coverage;
}

Status collectBindIPs(const std::string& path, std::unordered_set<std::string>& visited,
                      std::unordered_set<std::string>& addresses) {
  if (!visited.insert(path).second) return {};
  auto raw = support::readFile(path);
  if (!raw) return fail(raw.error());
  const std::string text = stripBindComments(*raw);

  patterns::forEachMatch(text, patterns::includeStatementAnyLine(), [&](const auto& groups) {
    std::string_view p = groups[0];
    std::string target = p.starts_with('/') ? std::string(p) : support::joinPath(support::dirName(path), p);
    // An included file that cannot be read only leaves its slaves missing.
    if (support::pathExists(target)) (void)collectBindIPs(target, visited, addresses);
  });
  patterns::forEachMatch(text, patterns::transferOrNotifyList(), [&](const auto& groups) {
    extractIPsToSet(groups[0].empty() ? groups[1] : groups[0], addresses);
  });
  return {};
}

void extractIPsToSet(std::string_view text, std::unordered_set<std::string>& addresses) {
  patterns::forEachMatch(text, patterns::addressCandidate(), [&](const auto& groups) {
    if (auto ip = support::canonicalIP(support::trimUnicodeSpace(groups[0]))) addresses.insert(std::move(*ip));
  });
}

std::vector<std::string> diffMissing(const std::vector<std::string>& slaveIPs,
                                     const std::unordered_set<std::string>& addresses) {
  std::vector<std::string> missing;
  for (const auto& slave : slaveIPs) {
    auto ip = support::canonicalIP(support::trimUnicodeSpace(slave));
    if (ip && !addresses.contains(*ip)) missing.push_back(std::move(*ip));
  }
  return missing;
}

}  // namespace vodarurer::dns::bind
