#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dns/bind/config_lexer.h"
#include "support/ipaddr.h"

// Address match lists (allow-transfer, allow-notify, acl ...) and what named
// decides with one for an address: the one judge of BIND access lists, for
// the slave edit, the coverage check and the audit alike. The first element
// that matches decides: a negated element denies; "none" denies everyone; a
// nested list or a named ACL matches only when its own verdict allows (named
// takes its denials as no match). Names of ACLs, the built-in ones too, are
// compared without regard to letter case, as named does.
namespace vodarurer::dns::bind {

struct MatchElement {
  enum class Kind { address, network, name, key, nested, other };

  bool negated = false;
  Kind kind = Kind::other;
  std::string text;                    // as written, without comments; "!" included
  std::string name;                    // an address's canonical form, or the name or key named
  std::vector<MatchElement> elements{};  // of a nested list
};

using MatchList = std::vector<MatchElement>;
// The lists of the `acl` statements, by name in lower case.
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

// Whether named lets the address in, whatever it makes of the names it
// cannot resolve here.
bool allows(const MatchList& list, const support::IPAddress& address, const AclTable& acls = {});

// What the list decides for a host it does not single out: allow or deny
// when an element that matches every address ("any", "none", 0.0.0.0/0 and
// ::/0 together, or a list that does) comes before any that would decide
// otherwise for everyone; nothing when no element speaks for everyone.
std::optional<bool> verdictForEveryone(const MatchList& list, const AclTable& acls = {});

// Whether an also-notify list sends NOTIFY to the address on the DNS port
// (the address alone, or with "port 53"; a key or TLS name may follow).
bool notifiesOnDnsPort(const MatchList& alsoNotify, const support::IPAddress& address);

// The name in lower case, as ACLs are looked up.
std::string aclKey(std::string_view name);

}  // namespace vodarurer::dns::bind
