// The judge of address match lists, built and matched as named builds and
// matches them (see address_match.h).
#include <algorithm>
#include <map>

#include "dns/bind/address_match.h"

namespace vodarurer::dns::bind {

namespace {

constexpr int kMaxNesting = 16;  // lists nested in lists deeper than this are not judged

// The network of an address or network element, as named enters it in its
// table: an address is its host network.
support::IPNetwork networkOf(const MatchElement& e) {
  if (e.kind == MatchElement::Kind::network) return *support::IPNetwork::parse(e.name);
  const auto a = *support::IPAddress::parse(e.name);
  return *support::IPNetwork::parse(e.name + (a.isV4() ? "/32" : "/128"));
}

}  // namespace

// Positions count up in the order named numbers what it reads; the earliest
// entry that holds an address decides.
struct MatchJudge::Built {
  struct Entry {
    support::IPNetwork network;
    int position;
    bool allows;
  };
  enum class Kind { localhost, localnets, key, nested, unknown };
  struct Element {
    Kind kind;
    int position;
    bool negative;
    const Built* nested = nullptr;
    std::string name{};  // of a localhost, localnets or unknown element
  };
  std::vector<Entry> entries;  // one per network
  std::map<std::string, std::size_t> byNetwork;
  std::vector<Element> elements;
  int count = 0;
  bool hasNegatives = false;
  bool named = false;  // a named ACL's: built once, its verdicts kept
  std::vector<std::unique_ptr<Built>> nestedLists;  // the nested lists its elements point to

  // The entry of the network; the first entry of a network stays.
  Entry* find(const support::IPNetwork& network) {
    auto at = byNetwork.find(network.str());
    return at == byNetwork.end() ? nullptr : &entries[at->second];
  }
  void enter(const support::IPNetwork& network, bool allows, int position) {
    if (byNetwork.emplace(network.str(), entries.size()).second) entries.push_back({network, position, allows});
  }
};

MatchJudge::MatchJudge(const AclTable& acls, const ServerFacts* facts) : acls_(acls), facts_(facts) {}
MatchJudge::~MatchJudge() = default;

const MatchJudge::Built* MatchJudge::aclBuilt(const std::string& key) {
  if (auto built = aclsBuilt_.find(key); built != aclsBuilt_.end()) return built->second.get();
  auto acl = acls_.find(key);
  if (acl == acls_.end()) return nullptr;
  aclsBuilt_[key] = nullptr;  // an ACL that names itself: named refuses the loop
  auto built = build(acl->second, 0);
  built->named = true;
  return (aclsBuilt_[key] = std::move(built)).get();
}

std::unique_ptr<MatchJudge::Built> MatchJudge::build(const MatchList& list, int depth) {
  auto b = std::make_unique<Built>();
  for (const auto& e : list) add(*b, e, depth);
  return b;
}

void MatchJudge::add(Built& b, const MatchElement& e, int depth) {
  const bool neg = e.negated;
  if (neg) b.hasNegatives = true;
  auto element = [&](Built::Kind kind, const Built* nested = nullptr) {
    b.elements.push_back({kind, ++b.count, neg, nested, aclKey(e.name)});
  };
  switch (e.kind) {
    case MatchElement::Kind::address:
    case MatchElement::Kind::network:
      b.enter(networkOf(e), !neg, ++b.count);
      return;
    case MatchElement::Kind::key:
      element(Built::Kind::key);
      return;
    case MatchElement::Kind::nested: {
      if (depth >= kMaxNesting) {
        element(Built::Kind::unknown);
        return;
      }
      auto inner = build(e.elements, depth + 1);
      nest(b, *inner, neg, inner.get());
      if (inner->hasNegatives) {
        b.nestedLists.push_back(std::move(inner));
      } else {
        // Merged: the elements it brought may point to lists it holds.
        for (auto& list : inner->nestedLists) b.nestedLists.push_back(std::move(list));
      }
      return;
    }
    case MatchElement::Kind::name:
      break;
    default:
      element(Built::Kind::unknown);
      return;
  }
  const std::string key = aclKey(e.name);
  if (key == "any" || key == "none") {
    // "none" is "!any"; it counts as a negation unless negated itself.
    const bool allows = key == "any" ? !neg : neg;
    if (key == "none" && !neg) b.hasNegatives = true;
    const int position = ++b.count;
    b.enter(*support::IPNetwork::parse("0.0.0.0/0"), allows, position);
    b.enter(*support::IPNetwork::parse("::/0"), allows, position);
  } else if (key == "localhost" || key == "localnets") {
    element(key == "localhost" ? Built::Kind::localhost : Built::Kind::localnets);
  } else if (const Built* acl = aclBuilt(key)) {
    nest(b, *acl, neg, acl);
  } else {
    element(Built::Kind::unknown);
  }
}

// A list without negations is merged in its place; negated, every entry
// and element it brings denies, and so does an earlier entry of one of its
// networks. A list with negations stays one element.
void MatchJudge::nest(Built& b, const Built& inner, bool negated, const Built* element) {
  if (inner.hasNegatives) {
    b.elements.push_back({Built::Kind::nested, ++b.count, negated, element});
    return;
  }
  const int base = b.count;
  for (const auto& e : inner.elements) {
    Built::Element copy = e;
    copy.position += base;
    copy.negative = e.negative || negated;
    b.elements.push_back(copy);
  }
  for (const auto& entry : inner.entries) {
    if (Built::Entry* same = b.find(entry.network)) {
      if (negated && entry.allows) same->allows = false;
    } else {
      b.enter(entry.network, entry.allows && !negated, base + entry.position);
    }
  }
  b.count = base + inner.count;
}

MatchJudge::Hit MatchJudge::builtIn(std::string_view key, const support::IPAddress& address) const {
  if (!facts_) return Hit::maybe;
  if (key == "localhost") {
    return std::find(facts_->localAddresses.begin(), facts_->localAddresses.end(), address) !=
                   facts_->localAddresses.end()
               ? Hit::yes
               : Hit::no;
  }
  return std::any_of(facts_->localNetworks.begin(), facts_->localNetworks.end(),
                     [&](const support::IPNetwork& n) { return n.contains(address); })
             ? Hit::yes
             : Hit::no;
}

// The earliest entry holding the address, then the elements before it in
// their order; an element that may or may not match adds both outcomes.
Verdicts MatchJudge::match(const Built& b, const support::IPAddress& address) {
  if (auto kept = memo_.find(&b); b.named && kept != memo_.end()) return kept->second;
  const Built::Entry* best = nullptr;
  for (const auto& entry : b.entries) {
    if (entry.network.contains(address) && (!best || entry.position < best->position)) best = &entry;
  }
  Verdicts v;
  bool decided = false;
  for (const auto& e : b.elements) {
    if (best && best->position < e.position) break;
    Hit hit = Hit::maybe;
    switch (e.kind) {
      case Built::Kind::key:
        hit = Hit::no;  // matches signed requests only
        break;
      case Built::Kind::localhost:
      case Built::Kind::localnets:
        hit = builtIn(e.name, address);
        break;
      case Built::Kind::nested: {
        // Its denial is no match to named.
        const Verdicts inner = match(*e.nested, address);
        hit = !inner.allow ? Hit::no : inner.deny || inner.noMatch ? Hit::maybe : Hit::yes;
        break;
      }
      default:
        break;
    }
    if (hit == Hit::no) continue;
    (e.negative ? v.deny : v.allow) = true;
    if (hit == Hit::yes) {
      decided = true;
      break;
    }
  }
  if (!decided) {
    if (best) {
      (best->allows ? v.allow : v.deny) = true;
    } else {
      v.noMatch = true;
    }
  }
  if (b.named) memo_[&b] = v;
  return v;
}

Verdicts MatchJudge::verdicts(const MatchList& list, const support::IPAddress& address) {
  if (const std::string text = address.str(); text != memoFor_) {
    memo_.clear();
    memoFor_ = text;
  }
  return match(*build(list, 0), address);
}

bool MatchJudge::allows(const MatchList& list, const support::IPAddress& address) {
  const Verdicts v = verdicts(list, address);
  return v.allow && !v.deny && !v.noMatch;
}

}  // namespace vodarurer::dns::bind
