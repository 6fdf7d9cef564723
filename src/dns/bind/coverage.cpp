#include "dns/bind/coverage.h"

#include "dns/bind/comments.h"
#include "dns/bind/include_walker.h"
#include "dns/bind/patterns.h"
#include "support/ipaddr.h"
#include "support/utf8.h"

namespace vodarurer::dns::bind {

namespace {

// Paths are taken as written, without pattern expansion or a depth bound;
// an included file that cannot be read only leaves its slaves missing.
class AddressCollector final : public WalkVisitor {
 public:
  std::unordered_set<std::string> addresses;
  std::optional<Error> failure;

  WalkStep onFile(IncludeWalker& walker, const WalkFile& file, const std::string& raw) override {
    const std::string text = stripBindComments(raw);
    patterns::forEachMatch(text, patterns::includeStatementAnyLine(),
                           [&](const auto& groups) { walker.include(file, groups[0]); });
    patterns::forEachMatch(text, patterns::transferOrNotifyList(), [&](const auto& groups) {
      extractIPsToSet(groups[0].empty() ? groups[1] : groups[0], addresses);
    });
    return WalkStep::Continue;
  }

  WalkStep onUnreadable(const WalkFile& file, const FileRead& read) override {
    if (file.depth > 0) return WalkStep::Continue;
    failure = read.text.error();
    return WalkStep::Stop;
  }
};

}  // namespace

Result<SlaveCoverage> CheckBindSlaveIPs(const std::string& namedConfPath, const std::vector<std::string>& slaveIPs,
                                        FileReader& files) {
  if (support::trimUnicodeSpace(namedConfPath).empty()) return fail("named_conf_path is empty");
  AddressCollector collector;
  IncludeWalker(files, WalkRules{.maxDepth = std::nullopt,
                                 .resolveIdentity = false,
                                 .readResolved = false,
                                 .expandGlobs = false})
      .walk(namedConfPath, collector);
  if (collector.failure) return fail(*collector.failure);
  SlaveCoverage coverage;
  coverage.missing = diffMissing(slaveIPs, collector.addresses);
  coverage.allPresent = coverage.missing.empty();
  return coverage;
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
