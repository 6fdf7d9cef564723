/*
 * Works out the addresses and ports where named answers plain DNS. ListenReader gathers the ACLs,
 * the options' port and the listen statements over the whole walk, and the lists are judged only
 * afterwards, so an ACL or port written below a statement still counts for it. The host's
 * interfaces are not asked: each list is tested against loopback and the addresses it spells out.
 * The results are kept in two groups, loopback and others, and joined at the end.
 */
#include "dns/bind/listen_addresses.h"

#include <algorithm>
#include <optional>

#include "dns/bind/address_match.h"
#include "support/utf8.h"

namespace vodarurer::dns::bind {

namespace {

// Without a port of its own, a statement takes the options' port, which is known only once the
// walk is over.
struct ListenStatement {
  bool v6 = false;
  std::optional<std::uint16_t> port{};
  MatchList list{};
};

MatchElement element(MatchElement::Kind kind, std::string name) {
  MatchElement e;
  e.kind = kind;
  e.name = std::move(name);
  return e;
}

class ListenReader final : public ConfigReader {
 public:
  std::vector<ListenStatement> statements;
  std::optional<std::uint16_t> defaultPort;
  AclTable acls;
  std::optional<Error> failure;

  ListenReader() {
    wantStatements({"acl", "listen-on", "listen-on-v6", "port"});
    passOverBodies();
  }

  WalkStep onUnreadable(const WalkFile& file, const support::FileRead& read) override {
    // Depth 0 is the configuration file itself, without which there is no answer; an include that
    // cannot be read is passed over.
    if (file.depth > 0) return WalkStep::Continue;
    failure = read.text.error();
    return WalkStep::Stop;
  }

 protected:
  void onStatement(const std::vector<OpenBlock>& blocks, std::string_view text) override {
    ConfigLexer lexer(text);
    const std::string word = support::toLowerASCII(lexer.next()->text);
    if (word == "acl" && blocks.empty()) {
      auto name = lexer.next();
      auto open = lexer.next();
      MatchList list;
      // An ACL whose list cannot be read is not recorded, and a later one of the same name
      // replaces the earlier.
      if (name && open && open->kind == TokenKind::open && readMatchList(lexer, list)) {
        acls[aclKey(unescapeString(name->text))] = std::move(list);
      }
      return;
    }
    // Only what stands directly in options counts, not a statement of the same name in another
    // block.
    if (blocks.size() != 1 || blocks.front().kind != OpenBlock::Kind::options) return;
    if (word == "port") {
      if (auto value = lexer.next()) defaultPort = dns::parsePort(value->text);
      return;
    }
    if (word == "listen-on" || word == "listen-on-v6") readListen(lexer, word == "listen-on-v6");
  }

 private:
  // "[port <n>] [dscp <n>] [tls <name>] [http <name>] { <list> }".
  void readListen(ConfigLexer& lexer, bool v6) {
    ListenStatement statement{.v6 = v6};
    bool plainDns = true;
    // Goes through the words before the "{"; those not looked for, such as dscp and its number,
    // are simply passed over.
    while (auto t = lexer.next()) {
      if (t->kind == TokenKind::open) {
        if (!readMatchList(lexer, statement.list) || !plainDns) return;
        statements.push_back(std::move(statement));
        return;
      }
      if (isKeyword(*t, "tls") || isKeyword(*t, "http")) plainDns = false;
      if (isKeyword(*t, "port")) {
        auto value = lexer.next();
        if (!value) return;
        statement.port = dns::parsePort(value->text);
      }
    }
  }
};

// The addresses of the list's family this host surely has and the list
// names, the loopback one first, those the list lets named listen on.
// localhost and localnets hold loopback at least.
std::vector<support::IPAddress> listenedOn(const ListenStatement& statement, const AclTable& acls) {
  const ServerFacts loopback{.localAddresses = {*support::IPAddress::parse("127.0.0.1"), *support::IPAddress::parse("::1")},
                             .localNetworks = {*support::IPNetwork::parse("127.0.0.0/8"),
                                               *support::IPNetwork::parse("::1/128")}};
  MatchJudge judge(acls, &loopback);
  std::vector<support::IPAddress> candidates{*support::IPAddress::parse(statement.v6 ? "::1" : "127.0.0.1")};
  for (const auto& element : statement.list) {
    // A negated address can only turn away, so it adds no candidate. It still counts when the
    // whole list is judged below.
    if (element.kind != MatchElement::Kind::address || element.negated) continue;
    auto address = support::IPAddress::parse(element.name);
    // Keeps the statement's own family: an IPv4 address passes when v6 is false, an IPv6 one when
    // it is true.
    if (address && address->isV4() != statement.v6) candidates.push_back(*address);
  }
  std::vector<support::IPAddress> out;
  for (const auto& candidate : candidates) {
    if (judge.allows(statement.list, candidate)) out.push_back(candidate);
  }
  return out;
}

}  // namespace

Result<std::vector<dns::ServerAddress>> readListenAddresses(const ServerView& view, const std::string& confPath,
                                                            WalkTrail* trail) {
  ListenReader reader;
  reader.read(view, confPath, {}, trail);
  if (reader.failure) return fail(*reader.failure);
  const std::uint16_t port = reader.defaultPort.value_or(dns::kDnsPort);
  for (bool v6 : {false, true}) {
    const bool stated = std::any_of(reader.statements.begin(), reader.statements.end(),
                                    [&](const ListenStatement& s) { return s.v6 == v6; });
    if (!stated) reader.statements.push_back({.v6 = v6, .list = {element(MatchElement::Kind::name, "any")}});
  }
  std::vector<dns::ServerAddress> loopbacks, others;
  // Going by family first puts IPv4 before IPv6 in both groups, however the statements are mixed
  // in the files.
  for (bool v6 : {false, true}) {
    for (const auto& statement : reader.statements) {
      if (statement.v6 != v6) continue;
      for (const auto& address : listenedOn(statement, reader.acls)) {
        const dns::ServerAddress listened{address.str(), statement.port.value_or(port)};
        auto& into = address.str() == (v6 ? "::1" : "127.0.0.1") ? loopbacks : others;
        // Compared with the port, so one address listening on 53 and on 5353 is kept twice.
        if (std::find(into.begin(), into.end(), listened) == into.end()) into.push_back(listened);
      }
    }
  }
  loopbacks.insert(loopbacks.end(), others.begin(), others.end());
  return loopbacks;
}

}  // namespace vodarurer::dns::bind
