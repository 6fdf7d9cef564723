#include "dns/bind/address_match.h"

#include <algorithm>

#include "support/utf8.h"

namespace vodarurer::dns::bind {

namespace {

constexpr int kMaxNesting = 16;  // lists nested in lists deeper than this are not judged

// Renders tokens the way lists are written: one blank between tokens, "!"
// joined to what follows, ";" to what precedes.
void appendToken(std::string& text, const Token& t) {
  if (t.kind == TokenKind::semicolon) {
    text += ';';
    return;
  }
  if (!text.empty() && !text.ends_with('!')) text += ' ';
  text += t.kind == TokenKind::string ? "\"" + std::string(t.text) + "\"" : std::string(t.text);
}

// The element of a list, its text rendered in the order it was written: a
// nested list stays where it stood among the tokens ("!!{ 10.0.0.1; }" too,
// which named takes).
MatchElement classify(std::vector<Token> tokens, MatchList nested, bool isNested, std::size_t nestedAt) {
  MatchElement e;
  std::size_t i = 0;
  if (!tokens.empty() && tokens[0].kind == TokenKind::bang) {
    e.negated = true;
    i = 1;
  }
  const std::size_t rest = tokens.size() - i;
  if (isNested) {
    // Anything but a list alone or negated once is no form the judge knows.
    if (rest == 0) e.kind = MatchElement::Kind::nested;
  } else if (rest == 1 && tokens[i].kind == TokenKind::word) {
    if (auto a = support::IPAddress::parse(tokens[i].text)) {
      e.kind = MatchElement::Kind::address;
      e.name = a->str();
    } else if (auto n = support::IPNetwork::parse(tokens[i].text)) {
      e.kind = MatchElement::Kind::network;
      e.name = n->str();
    } else {
      e.kind = MatchElement::Kind::name;
      e.name = tokens[i].text;
    }
  } else if (rest == 1 && tokens[i].kind == TokenKind::string) {
    e.kind = MatchElement::Kind::name;
    e.name = tokens[i].text;
  } else if (rest == 2 && isKeyword(tokens[i], "key") && tokens[i + 1].kind != TokenKind::semicolon) {
    e.kind = MatchElement::Kind::key;
    e.name = tokens[i + 1].text;
  }
  auto appendNested = [&] {
    if (!e.text.empty() && !e.text.ends_with('!')) e.text += ' ';
    e.text += "{ ";
    for (const auto& inner : nested) e.text += inner.text + "; ";
    e.text += "}";
  };
  for (std::size_t k = 0; k < tokens.size(); k++) {
    if (isNested && k == nestedAt) appendNested();
    appendToken(e.text, tokens[k]);
  }
  if (isNested && nestedAt == tokens.size()) appendNested();
  if (e.kind == MatchElement::Kind::nested) e.elements = std::move(nested);
  return e;
}

// What a matching element decides: "none" is a denial, "!none" an allowance.
bool grants(const MatchElement& e) {
  bool none = e.kind == MatchElement::Kind::name && aclKey(e.name) == "none";
  return e.negated == none;
}

}  // namespace

bool readMatchList(ConfigLexer& lexer, MatchList& out) {
  std::vector<Token> tokens;
  MatchList nested;
  bool isNested = false;
  std::size_t nestedAt = 0;  // how many tokens stand before the nested list
  while (auto t = lexer.next()) {
    switch (t->kind) {
      case TokenKind::open:
        if (!readMatchList(lexer, nested)) return false;
        isNested = true;
        nestedAt = tokens.size();
        break;
      case TokenKind::close:
        if (!tokens.empty() || isNested) {
          out.push_back(classify(std::move(tokens), std::move(nested), isNested, nestedAt));
        }
        return true;
      case TokenKind::semicolon:
        if (!tokens.empty() || isNested) {
          out.push_back(classify(std::move(tokens), std::move(nested), isNested, nestedAt));
        }
        tokens.clear();
        nested.clear();
        isNested = false;
        break;
      default:
        tokens.push_back(*t);
    }
  }
  return false;
}

Verdicts verdictsFor(const MatchList& list, const support::IPAddress& address, const AclTable& acls) {
  return MatchJudge(acls).verdicts(list, address);
}

std::string aclKey(std::string_view name) { return support::toLowerASCII(name); }

bool allows(const MatchList& list, const support::IPAddress& address, const AclTable& acls) {
  return MatchJudge(acls).allows(list, address);
}

namespace {

// Each ACL's answer is kept, so that ACLs naming each other many times are
// judged once each.
using EveryoneMemo = std::map<std::string, std::optional<bool>, std::less<>>;

std::optional<bool> everyone(const MatchList& list, const AclTable& acls, int depth, EveryoneMemo& memo) {
  std::optional<bool> halfOfTheWorld;  // the verdict of a /0 network of one family, seen before
  for (const auto& e : list) {
    std::optional<bool> innerVerdict;
    switch (e.kind) {
      case MatchElement::Kind::name: {
        const std::string key = aclKey(e.name);
        if (key == "any" || key == "none") return grants(e);
        auto acl = acls.find(key);
        if (acl == acls.end()) break;
        if (auto kept = memo.find(key); kept != memo.end()) {
          innerVerdict = kept->second;
        } else {
          memo[key] = std::nullopt;  // a loop decides nothing
          innerVerdict = memo[key] = everyone(acl->second, acls, 0, memo);
        }
        break;
      }
      case MatchElement::Kind::nested:
        if (depth < kMaxNesting) innerVerdict = everyone(e.elements, acls, depth + 1, memo);
        break;
      case MatchElement::Kind::network:
        if (support::IPNetwork::parse(e.name)->prefixLength() == 0) {
          if (!halfOfTheWorld) {
            halfOfTheWorld = grants(e);
          } else if (*halfOfTheWorld == grants(e)) {
            return grants(e);
          } else {
            return std::nullopt;  // one family let in, the other kept out
          }
        }
        break;
      default:
        break;
    }
    // A list that lets everyone in matches everyone; one that keeps everyone
    // out matches no one, as named takes its denials.
    if (innerVerdict == true) return !e.negated;
  }
  return std::nullopt;
}

}  // namespace

std::optional<bool> verdictForEveryone(const MatchList& list, const AclTable& acls) {
  EveryoneMemo memo;
  return everyone(list, acls, 0, memo);
}

bool notifiesOnDnsPort(const MatchList& alsoNotify, const support::IPAddress& address, int listPort) {
  return std::any_of(alsoNotify.begin(), alsoNotify.end(), [&](const MatchElement& e) {
    if (e.negated) return false;
    ConfigLexer lexer(e.text);
    auto first = lexer.next();
    auto ip = first ? support::IPAddress::parse(first->text) : std::nullopt;
    if (!ip || ip->str() != address.str()) return false;
    int port = listPort;
    while (auto option = lexer.next()) {
      auto value = lexer.next();
      if (!value) return false;
      if (isKeyword(*option, "port")) {
        port = value->text == "53" ? 53 : -1;
      } else if (!isKeyword(*option, "key") && !isKeyword(*option, "tls")) {
        return false;
      }
    }
    return port == 53;
  });
}

}  // namespace vodarurer::dns::bind
