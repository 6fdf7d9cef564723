#include "dns/bind/coverage.h"

#include "dns/bind/address_match.h"
#include "dns/bind/config_reader.h"
#include "support/ipaddr.h"
#include "support/utf8.h"

namespace vodarurer::dns::bind {

namespace {

// An included file that cannot be read only leaves its slaves missing.
class AddressCollector final : public ConfigReader {
 public:
  std::unordered_set<std::string> notified;  // addresses of also-notify lists
  std::vector<MatchList> matchLists;         // allow-transfer and allow-notify
  AclTable acls;
  std::optional<Error> failure;

  AddressCollector() { wantStatements({"allow-transfer", "allow-notify", "also-notify", "acl"}); }

  WalkStep onUnreadable(const WalkFile& file, const support::FileRead& read) override {
    if (file.depth > 0) return WalkStep::Continue;
    failure = read.text.error();
    return WalkStep::Stop;
  }

 protected:
  void onStatement(const std::vector<OpenBlock>& blocks, std::string_view text) override {
    ConfigLexer lexer(text);
    const Token keyword = *lexer.next();
    if (isKeyword(keyword, "acl") && !blocks.empty()) return;
    if (isKeyword(keyword, "also-notify")) {
      extractIPsToSet(text.substr(keyword.end), notified);
      return;
    }
    std::optional<Token> name;
    while (auto t = lexer.next()) {
      if (t->kind != TokenKind::open) {
        if (!name) name = t;
        continue;
      }
      MatchList list;
      if (!readMatchList(lexer, list)) return;
      if (isKeyword(keyword, "acl")) {
        if (name) acls[std::string(name->text)] = std::move(list);
      } else {
        matchLists.push_back(std::move(list));
      }
      return;
    }
  }
};

}  // namespace

Result<SlaveCoverage> CheckBindSlaveIPs(const std::string& namedConfPath, const std::vector<std::string>& slaveIPs,
                                        const support::FileSystem& files) {
  if (support::trimUnicodeSpace(namedConfPath).empty()) return fail("named_conf_path is empty");
  AddressCollector collector;
  collector.read(files, namedConfPath);
  if (collector.failure) return fail(*collector.failure);
  std::unordered_set<std::string> present = collector.notified;
  for (const auto& slave : slaveIPs) {
    auto ip = support::IPAddress::parse(support::trimUnicodeSpace(slave));
    if (!ip) continue;
    for (const auto& list : collector.matchLists) {
      if (namesWithoutDenying(list, *ip, collector.acls)) present.insert(ip->str());
    }
  }
  SlaveCoverage coverage;
  coverage.missing = diffMissing(slaveIPs, present);
  coverage.allPresent = coverage.missing.empty();
  return coverage;
}

void extractIPsToSet(std::string_view text, std::unordered_set<std::string>& addresses) {
  ConfigLexer lexer(text);
  while (auto t = lexer.next()) {
    if (t->kind != TokenKind::word) continue;
    if (auto ip = support::IPAddress::parse(t->text)) {
      addresses.insert(ip->str());
    } else if (auto network = support::IPNetwork::parse(t->text)) {
      addresses.insert(network->address().str());
    }
  }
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
