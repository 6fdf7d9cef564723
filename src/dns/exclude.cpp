/*
 * Decides which zones are left out of a listing. mergeExcluded builds one normalised list from the
 * built-in and configured entries, and an ExclusionMatcher indexes such a list for exact and
 * pattern lookups. filterExcluded then runs each zone through one matcher, which reuses its buffer
 * from zone to zone.
 */
#include "dns/exclude.h"

#include <algorithm>
#include <unordered_set>

#include "support/glob.h"
#include "support/utf8.h"

namespace vodarurer::dns {

namespace {

std::vector<std::string> buildDefaults() {
  std::vector<std::string> zones = {
      ".",
      "localhost",
      "localhost.localdomain",
      "example",
      "invalid",
      "test",
      "local",
      "0.in-addr.arpa",
      "10.in-addr.arpa",
      "127.in-addr.arpa",
      "168.192.in-addr.arpa",
      "255.in-addr.arpa",
      "bind",
      "zone",
      "empty",
      "d.f.ip6.arpa",
      "1.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.2.ip6.arpa",
      "1.0.0.127.in-addr.arpa",
      "1.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.ip6.arpa",
  };
  // The private 172 block spans second octets 16 to 31 and reverse zones are cut at whole octets,
  // so it takes sixteen zones, from 16.172 to 31.172.
  for (int n = 16; n <= 31; n++) zones.push_back(std::to_string(n) + ".172.in-addr.arpa");
  // Loopback and "this host" zones that older FreeBSD and Red Hat defaults
  // still declare: local to every server, never the controller's business.
  const std::string zeros31 = "0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.";
  zones.insert(zones.end(), {
                                "0.0.127.in-addr.arpa",
                                "localdomain",
                                "0." + zeros31 + "ip6.arpa",
                                "1." + zeros31 + "ip6.int",
                                "0." + zeros31 + "ip6.int",
                            });
  return zones;
}

}  // namespace

const std::vector<std::string>& defaultExcludedZones() {
  static const std::vector<std::string> zones = buildDefaults();
  return zones;
}

std::string normalizeExcludedName(std::string_view name) { return support::foldedName(name); }

std::vector<std::string> mergeExcluded(const std::vector<std::string>& configured) {
  std::vector<std::string> merged;
  std::unordered_set<std::string> seen;
  auto add = [&](const std::string& entry) {
    std::string n = normalizeExcludedName(entry);
    // The set gets a copy, so n can still be moved into the list afterwards. The root entry "."
    // normalises to an empty text and is dropped here.
    if (!n.empty() && seen.insert(n).second) merged.push_back(std::move(n));
  };
  for (const auto& e : defaultExcludedZones()) add(e);
  for (const auto& e : configured) add(e);
  return merged;
}

ExclusionMatcher::ExclusionMatcher(const std::vector<std::string>& excluded) {
  for (const auto& e : excluded) {
    // A trailing dot is kept here, while excludes() strips one from the zone: "example.com." does
    // not match the zone example.com unless mergeExcluded has normalised the entry first.
    std::string entry = support::toLowerUnicode(support::trimUnicodeSpace(e));
    if (entry.empty()) continue;
    // An entry without pattern characters matches only itself.
    if (support::hasGlobMeta(entry)) patterns_.push_back(entry);
    // "localhost" has 9 bytes and ends in "t", so it sets bit 9 in the slot for "t". This must
    // come before the move below, which empties entry.
    exactShapes_[static_cast<unsigned char>(entry.back())] |= std::uint64_t(1) << (entry.size() % 64);
    exact_.insert(std::move(entry));
  }
}

bool ExclusionMatcher::excludes(std::string_view zone) {
  // Patterns are stored in exact_ as well, so an empty set means there are no entries of either
  // sort.
  if (exact_.empty()) return false;
  // Names as zone statements write them are ASCII without blanks around;
  // they are lower-cased in place of the general normalisation.
  const bool plain = std::all_of(zone.begin(), zone.end(), [](char c) {
    return static_cast<unsigned char>(c) < 0x80 && c != ' ' && (c < '\t' || c > '\r');
  });
  if (plain) {
    const std::size_t length = zone.size() - (zone.ends_with('.') ? 1 : 0);
    // The shape test holds only without patterns, since a pattern can match names of other lengths
    // and endings.
    if (patterns_.empty()) {
      // An empty name or "." leaves no last byte to look at, and no stored entry is empty, so
      // nothing can match.
      if (length == 0) return false;
      char last = zone[length - 1];
      if (last >= 'A' && last <= 'Z') last = char(last - 'A' + 'a');
      // A clear bit proves that no entry matches. A set bit proves nothing, because lengths 9 and
      // 73 share bit 9, so the full lookup still follows.
      if (!(exactShapes_[static_cast<unsigned char>(last)] >> (length % 64) & 1)) return false;
    }
    // Assigning into the member reuses its capacity, but it also means that one matcher must not
    // serve two threads at once.
    normalized_.assign(zone);
    for (char& c : normalized_) {
      if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    }
    if (normalized_.ends_with('.')) normalized_.pop_back();
  } else {
    normalized_ = normalizeExcludedName(zone);
  }
  if (exact_.contains(std::string_view(normalized_))) return true;
  return std::any_of(patterns_.begin(), patterns_.end(),
                     [&](const std::string& p) { return support::globMatch(p, normalized_); });
}

ZoneList filterExcluded(const ZoneList& zones, const std::vector<std::string>& excluded) {
  ExclusionMatcher matcher(excluded);
  ZoneList kept;
  for (std::string_view zone : zones) {
    if (!matcher.excludes(zone)) kept.push_back(zone);
  }
  return kept;
}

}  // namespace vodarurer::dns
