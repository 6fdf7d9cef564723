/*
 * Builds the list of zone names to leave out and filters zones by it. Built-in and configured
 * entries pass through the same normalisation, so case, surrounding space and a final dot do not
 * make two entries of one name. Filtering folds each zone name the same way for the comparison but
 * returns the zones as they were given.
 */
#include "dns/bind/exclude.h"

#include <algorithm>
#include <unordered_set>

#include "support/glob.h"
#include "support/utf8.h"

namespace vodarurer::dns::bind {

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
  for (int n = 16; n <= 31; n++) zones.push_back(std::to_string(n) + ".172.in-addr.arpa");
  // Loopback and "this host" zones that older FreeBSD and Red Hat defaults
  // still declare: local to every server, never the controller's business.
  const std::string zeros31 = "0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.";
  // One leading digit and the 31 zeros give the 32 hex digits of a full IPv6 address. The ip6.arpa
  // name starting with 1 is in the first list already.
  zones.insert(zones.end(), {
                                "0.0.127.in-addr.arpa",
                                "localdomain",
                                "0." + zeros31 + "ip6.arpa",
                                "1." + zeros31 + "ip6.int",
                                "0." + zeros31 + "ip6.int",
                            });
  return zones;
}

// A backslash counts too, since it escapes the next character in a pattern and the entry then
// matches a text other than its own.
bool hasPatternCharacters(std::string_view s) { return s.find_first_of("*?[\\") != std::string_view::npos; }

}  // namespace

const std::vector<std::string>& defaultExcludedZones() {
  // Built once, on the first call; the reference handed out stays valid until the process ends.
  static const std::vector<std::string> zones = buildDefaults();
  return zones;
}

std::string normalizeExcludedName(std::string_view name) { return support::foldedName(name); }

std::vector<std::string> mergeExcluded(const std::vector<std::string>& configured) {
  std::vector<std::string> merged;
  std::unordered_set<std::string> seen;
  auto add = [&](const std::string& entry) {
    std::string n = normalizeExcludedName(entry);
    // With nothing configured this leaves 39 of the 40 built-in entries, as "." becomes empty. A
    // configured "Example." becomes "example", which is already seen, and adds nothing.
    if (!n.empty() && seen.insert(n).second) merged.push_back(std::move(n));
  };
  for (const auto& e : defaultExcludedZones()) add(e);
  for (const auto& e : configured) add(e);
  return merged;
}

std::vector<std::string> filterExcluded(std::vector<std::string> zones, const std::vector<std::string>& excluded) {
  if (excluded.empty()) return zones;
  // An entry without pattern characters matches only itself, so those go
  // into a set and only the real patterns are tried one by one.
  std::unordered_set<std::string> exact;
  std::vector<std::string> globs;
  for (const auto& e : excluded) {
    std::string entry = support::toLowerUnicode(support::trimUnicodeSpace(e));
    if (entry.empty()) continue;
    // Copied here before the move below empties it. A pattern goes into the exact set as well, so
    // a zone spelled just like the pattern is excluded even where the pattern would not match
    // itself, as with "[a]".
    if (hasPatternCharacters(entry)) globs.push_back(entry);
    exact.insert(std::move(entry));
  }
  auto isExcluded = [&](const std::string& zone) {
    std::string name = normalizeExcludedName(zone);
    // The set lookup settles plain names before patterns are tried. A zone "Office.LAN." is
    // compared as "office.lan", which the entry "*.lan" matches.
    if (exact.contains(name)) return true;
    return std::any_of(globs.begin(), globs.end(), [&](const std::string& g) { return support::globMatch(g, name); });
  };
  std::erase_if(zones, isExcluded);
  return zones;
}

}  // namespace vodarurer::dns::bind
