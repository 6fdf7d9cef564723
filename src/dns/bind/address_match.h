#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "dns/bind/config_lexer.h"
#include "support/ipaddr.h"

// Address match lists (allow-transfer, allow-notify, acl ...) and what named
// decides with one for an address. The first element that matches decides:
// a negated element denies; "none" denies everyone; a nested list or a named
// ACL matches only when its own verdict allows (named takes its denials as
// no match).
namespace vodarurer::dns::bind {

struct MatchElement {
  enum class Kind { address, network, name, key, nested, other };

  bool negated = false;
  Kind kind = Kind::other;
  std::string text;                    // as written, without comments; "!" included
  std::string name;                    // an address's canonical form, or the name or key named
  std::vector<MatchElement> elements;  // of a nested list
};

using MatchList = std::vector<MatchElement>;
// The lists of the `acl` statements, by name.
using AclTable = std::map<std::string, MatchList, std::less<>>;

// The elements of a list from the lexer placed just after its "{", which is
// left just after the matching "}". False when the text ends first.
bool readMatchList(ConfigLexer& lexer, MatchList& out);

// The verdicts named may reach for an address: more than one when a name
// cannot be resolved (an unknown ACL, "localhost", "localnets").
struct Verdicts {
  bool allow = false;
  bool deny = false;
  bool noMatch = false;
};
Verdicts verdictsFor(const MatchList& list, const support::IPAddress& address, const AclTable& acls = {});

// Whether the list names the address itself (as an address, or as the
// address of a network) and cannot deny it.
bool namesWithoutDenying(const MatchList& list, const support::IPAddress& address, const AclTable& acls = {});

}  // namespace vodarurer::dns::bind
