/*
 * Turns pdnsutil's text output into zone names, zone kinds and per-zone metadata. The commands go
 * through the PdnsutilRun the caller hands in, so the parsers work on plain text and start no
 * process themselves. A zone's kind is not read from a line but deduced from which per-kind
 * listing names the zone.
 */
#include "dns/powerdns/zone_facts.h"

#include <array>
#include <set>

#include "dns/powerdns/conf_syntax.h"
#include "support/lines.h"
#include "support/utf8.h"

namespace vodarurer::dns::powerdns {

namespace {

struct KindNames {
  ZoneKind kind;
  std::string_view word, name;
};

// The order counts: listZonesWithKinds asks for the kinds from first to last but leaves out the
// last entry, which it gives to zones no listing named. Another kind put at the end would become
// that fallback, and the initial ZoneKind::consumer there would have to change with it.
constexpr std::array<KindNames, 5> kKinds{{
    {ZoneKind::primary, "primary", "PRIMARY"},
    {ZoneKind::producer, "producer", "PRODUCER"},
    {ZoneKind::native, "native", "NATIVE"},
    {ZoneKind::secondary, "secondary", "SECONDARY"},
    {ZoneKind::consumer, "consumer", "CONSUMER"},
}};

const KindNames& namesOf(ZoneKind kind) {
  for (const auto& k : kKinds) {
    if (k.kind == kind) return k;
  }
  return kKinds.front();
}

}  // namespace

std::string_view zoneKindWord(ZoneKind kind) { return namesOf(kind).word; }
std::string_view zoneKindName(ZoneKind kind) { return namesOf(kind).name; }
bool kindNotifies(ZoneKind kind) { return kind == ZoneKind::primary || kind == ZoneKind::producer; }

ZoneListing readZoneListing(std::string_view output) {
  ZoneListing listing;
  support::LineScanner lines(output, support::kMaxLine64KiB);
  while (auto line = lines.next()) {
    std::string_view zone = support::trimUnicodeSpace(*line);
    if (zone.empty()) continue;
    if (zone.ends_with('.')) zone.remove_suffix(1);
    listing.zones.push_back(zone);
  }
  // Checked only after the loop, so the zones read before the bad line stay in the listing beside
  // the failure. Empty output is an empty listing without failure.
  if (lines.error()) listing.failure = Error::wrap("pdnsutil list-all-zones", *lines.error());
  return listing;
}

// Each kind is asked only while some zone has none yet; what no listing
// named is of the last kind.
Result<std::vector<KindedZone>> listZonesWithKinds(const PdnsutilRun& pdnsutil) {
  // A listing that broke off is an error here, not a partial result: a zone missing from it would
  // silently end up with a wrong kind.
  auto listed = [&](std::vector<std::string> args) -> Result<ZoneListing> {
    auto output = pdnsutil(args);
    if (!output) return fail(output.error());
    ZoneListing listing = readZoneListing(*output);
    if (listing.failure) return fail(*listing.failure);
    return listing;
  };
  auto all = listed({"list-all-zones"});
  if (!all) return fail(all.error());
  std::vector<KindedZone> zones;
  for (std::string_view zone : all->zones) zones.push_back({std::string(zone), ZoneKind::consumer});
  std::set<std::string> unknown;
  for (const auto& z : zones) unknown.insert(z.name);
  // For zones a (primary) and b (native), the runs are primary, producer and native; then unknown
  // is empty and secondary is not asked. With no zones at all, no kind is asked.
  for (std::size_t k = 0; k + 1 < kKinds.size() && !unknown.empty(); k++) {
    auto ofKind = listed({"list-all-zones", std::string(kKinds[k].word)});
    if (!ofKind) return fail(ofKind.error());
    std::set<std::string> names;
    for (std::string_view zone : ofKind->zones) names.emplace(zone);
    for (auto& z : zones) {
      if (unknown.contains(z.name) && names.contains(z.name)) {
        z.kind = kKinds[k].kind;
        unknown.erase(z.name);
      }
    }
  }
  return zones;
}

ZoneMetadata parseZoneMetadata(std::string_view listing) {
  ZoneMetadata metadata;
  for (std::string_view line : splitLines(listing)) {
    const auto eq = line.find(" = ");
    if (eq == std::string_view::npos) continue;
    const std::string_view kind = support::trimUnicodeSpace(line.substr(0, eq));
    std::vector<std::string>* into = kind == "ALSO-NOTIFY"       ? &metadata.alsoNotify
                                     : kind == "ALLOW-AXFR-FROM" ? &metadata.allowAXFRFrom
                                     : kind == "TSIG-ALLOW-AXFR" ? &metadata.tsigAllowAXFR
                                                                 : nullptr;
    // Assigns rather than appends: if a kind came twice, its last line would count.
    if (into) *into = splitItems(line.substr(eq + 3));
  }
  return metadata;
}

Result<ZoneMetadata> readZoneMetadata(const PdnsutilRun& pdnsutil, const std::string& zone) {
  auto listing = pdnsutil({"get-meta", zone, "ALSO-NOTIFY", "ALLOW-AXFR-FROM", "TSIG-ALLOW-AXFR"});
  if (!listing) return fail(listing.error());
  return parseZoneMetadata(*listing);
}

}  // namespace vodarurer::dns::powerdns
