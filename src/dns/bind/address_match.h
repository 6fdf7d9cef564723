#pragma once

#include <map>
#include <memory>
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
// cannot be resolved (an unknown ACL; "localhost" and "localnets" without
// the server's facts).
struct Verdicts {
  bool allow = false;
  bool deny = false;
  bool noMatch = false;
};

// What named knows that its configuration does not say: its own addresses
// ("localhost") and the networks of its interfaces ("localnets").
struct ServerFacts {
  std::vector<support::IPAddress> localAddresses;
  std::vector<support::IPNetwork> localNetworks;
};

// The judge for one address match table, as named builds and matches
// lists (lib/isccfg/aclconf.c, lib/dns/acl.c): addresses and networks stand
// in one table where the earliest that holds the address decides; "any" and
// "none" are the whole address space; a nested list or a named ACL without
// negations in it is merged into the list that names it, its entries taking
// its place, and when it is negated ("!{ ... }", "!name") every entry merged
// becomes a denial, also an entry of the same network that stood earlier in
// the list (so "{ 192.0.2.1; !{ 192.0.2.1; }; }" turns 192.0.2.1 away); one
// with negations stays an element of its own that matches when it lets the
// address in. Each named ACL is built once and judged once per address, so
// that ACLs that name each other many times cost no more than the ACLs
// themselves: the time is linear in the configuration.
class MatchJudge {
 public:
  explicit MatchJudge(const AclTable& acls, const ServerFacts* facts = nullptr);
  ~MatchJudge();
  MatchJudge(const MatchJudge&) = delete;
  MatchJudge& operator=(const MatchJudge&) = delete;

  Verdicts verdicts(const MatchList& list, const support::IPAddress& address);
  // Whether named lets the address in, whatever it makes of what cannot be
  // resolved here.
  bool allows(const MatchList& list, const support::IPAddress& address);

 private:
  struct Built;  // a list as named builds it
  enum class Hit { no, yes, maybe };
  std::unique_ptr<Built> build(const MatchList& list, int depth);
  void add(Built& b, const MatchElement& e, int depth);
  void nest(Built& b, const Built& inner, bool negated, const Built* element);
  const Built* aclBuilt(const std::string& key);
  Verdicts match(const Built& b, const support::IPAddress& address);
  Hit builtIn(std::string_view key, const support::IPAddress& address) const;

  const AclTable& acls_;
  const ServerFacts* facts_;
  std::map<std::string, std::unique_ptr<Built>, std::less<>> aclsBuilt_;
  std::string memoFor_;  // the address the kept verdicts are for
  std::map<const Built*, Verdicts> memo_;
};

Verdicts verdictsFor(const MatchList& list, const support::IPAddress& address, const AclTable& acls = {});
bool allows(const MatchList& list, const support::IPAddress& address, const AclTable& acls = {});

// What the list decides for a host it does not single out: allow or deny
// when an element that matches every address ("any", "none", 0.0.0.0/0 and
// ::/0 together, or a list that does) comes before any that would decide
// otherwise for everyone; nothing when no element speaks for everyone.
std::optional<bool> verdictForEveryone(const MatchList& list, const AclTable& acls = {});

// Whether an also-notify list sends NOTIFY to the address on the DNS port
// (53), where slaves listen: an element's own port, else the list's
// ("also-notify port 5300 { ... }"), else named's default for notifies
// (the options' port) decides. A key or TLS name may follow.
bool notifiesOnDnsPort(const MatchList& alsoNotify, const support::IPAddress& address, int listPort = 53);

// The name in lower case, as ACLs are looked up.
std::string aclKey(std::string_view name);

}  // namespace vodarurer::dns::bind
