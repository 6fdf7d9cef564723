#include "dns/bind/address_match.h"

#include <algorithm>

namespace vodarurer::dns::bind {

namespace {

constexpr int kMaxNesting = 16;  // named ACLs that refer to each other in a circle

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

MatchElement classify(std::vector<Token> tokens, MatchList nested, bool isNested) {
  MatchElement e;
  std::size_t i = 0;
  if (!tokens.empty() && tokens[0].kind == TokenKind::bang) {
    e.negated = true;
    i = 1;
  }
  const std::size_t rest = tokens.size() - i;
  if (isNested && rest == 0) {
    e.kind = MatchElement::Kind::nested;
    e.elements = std::move(nested);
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
  for (const auto& t : tokens) appendToken(e.text, t);
  if (e.kind == MatchElement::Kind::nested) {
    e.text += "{ ";
    for (const auto& inner : e.elements) e.text += inner.text + "; ";
    e.text += "}";
  }
  return e;
}

enum class Hit { no, yes, maybe };

Verdicts evaluate(const MatchList& list, const support::IPAddress& address, const AclTable& acls, int depth);

// Whether the element, read without its "!", matches the address.
Hit hits(const MatchElement& e, const support::IPAddress& address, const AclTable& acls, int depth) {
  auto inner = [&](const MatchList& list) {
    if (depth >= kMaxNesting) return Hit::maybe;
    Verdicts v = evaluate(list, address, acls, depth + 1);
    if (!v.allow) return Hit::no;  // an inner denial is no match
    return v.deny || v.noMatch ? Hit::maybe : Hit::yes;
  };
  switch (e.kind) {
    case MatchElement::Kind::address:
      return e.name == address.str() ? Hit::yes : Hit::no;
    case MatchElement::Kind::network:
      return support::IPNetwork::parse(e.name)->contains(address) ? Hit::yes : Hit::no;
    case MatchElement::Kind::key:
      return Hit::no;  // matches signed requests only
    case MatchElement::Kind::nested:
      return inner(e.elements);
    case MatchElement::Kind::name: {
      if (e.name == "any" || e.name == "none") return Hit::yes;
      auto acl = acls.find(e.name);
      return acl == acls.end() ? Hit::maybe : inner(acl->second);
    }
    default:
      return Hit::maybe;
  }
}

// What a matching element decides: "none" is a denial, "!none" an allowance.
bool allows(const MatchElement& e) {
  bool none = e.kind == MatchElement::Kind::name && e.name == "none";
  return e.negated == none;
}

Verdicts evaluate(const MatchList& list, const support::IPAddress& address, const AclTable& acls, int depth) {
  Verdicts v;
  for (const auto& e : list) {
    Hit h = hits(e, address, acls, depth);
    if (h == Hit::no) continue;
    (allows(e) ? v.allow : v.deny) = true;
    if (h == Hit::yes) return v;
  }
  v.noMatch = true;
  return v;
}

}  // namespace

bool readMatchList(ConfigLexer& lexer, MatchList& out) {
  std::vector<Token> tokens;
  MatchList nested;
  bool isNested = false;
  while (auto t = lexer.next()) {
    switch (t->kind) {
      case TokenKind::open:
        if (!readMatchList(lexer, nested)) return false;
        isNested = true;
        break;
      case TokenKind::close:
        if (!tokens.empty() || isNested) out.push_back(classify(std::move(tokens), std::move(nested), isNested));
        return true;
      case TokenKind::semicolon:
        if (!tokens.empty() || isNested) out.push_back(classify(std::move(tokens), std::move(nested), isNested));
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
  return evaluate(list, address, acls, 0);
}

bool namesWithoutDenying(const MatchList& list, const support::IPAddress& address, const AclTable& acls) {
  const std::string canonical = address.str();
  const bool named = std::any_of(list.begin(), list.end(), [&](const MatchElement& e) {
    if (e.negated) return false;
    if (e.kind == MatchElement::Kind::address) return e.name == canonical;
    return e.kind == MatchElement::Kind::network && e.name.substr(0, e.name.find('/')) == canonical;
  });
  return named && !verdictsFor(list, address, acls).deny;
}

}  // namespace vodarurer::dns::bind
