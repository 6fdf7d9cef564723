#include "dns/bind/coverage.h"

#include "dns/bind/config_reader.h"
#include "dns/bind/patterns.h"
#include "support/ipaddr.h"
#include "support/utf8.h"

namespace vodarurer::dns::bind {

namespace {

// An included file that cannot be read only leaves its slaves missing.
class AddressCollector final : public ConfigReader {
 public:
  std::unordered_set<std::string> addresses;
  std::optional<Error> failure;

  WalkStep onUnreadable(const WalkFile& file, const FileRead& read) override {
    if (file.depth > 0) return WalkStep::Continue;
    failure = read.text.error();
    return WalkStep::Stop;
  }

 protected:
  bool wantsStatement(const Token& keyword) override {
    return isKeyword(keyword, "allow-transfer") || isKeyword(keyword, "allow-notify") ||
           isKeyword(keyword, "also-notify");
  }

  void onStatement(const std::vector<OpenBlock>&, std::string_view text) override {
    ConfigLexer lexer(text);
    while (auto token = lexer.next()) {
      if (token->kind == TokenKind::word) extractIPsToSet(token->text, addresses);
    }
  }
};

}  // namespace

Result<SlaveCoverage> CheckBindSlaveIPs(const std::string& namedConfPath, const std::vector<std::string>& slaveIPs,
                                        FileReader& files) {
  if (support::trimUnicodeSpace(namedConfPath).empty()) return fail("named_conf_path is empty");
  AddressCollector collector;
  collector.read(files, namedConfPath, WalkRules{.readResolved = false});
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
