#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dns/zone_list.h"
#include "support/error.h"

// What the backend holds about each zone that decides whether the server
// serves it to a slave: its kind, since PowerDNS sends NOTIFY only for
// primary (and producer) zones, and its own metadata, which adds transfer
// permissions (ALLOW-AXFR-FROM) and notify targets (ALSO-NOTIFY) to the
// server-wide lists. Read through pdnsutil.
namespace vodarurer::dns::powerdns {

// One run of `pdnsutil list-all-zones`.
struct ZoneListing {
  ZoneList zones;  // every zone read, exclusions not applied
  // Why the listing is not whole: pdnsutil's failure in its own words, or a
  // line too long to read (the zones before it are listed).
  std::optional<Error> failure;
};

// The zones of list-all-zones' output, one a line, without a final dot.
ZoneListing readZoneListing(std::string_view output);

enum class ZoneKind { primary, producer, secondary, native, consumer };

// As pdnsutil names the kind in its commands ("primary", "native" ...).
std::string_view zoneKindWord(ZoneKind kind);
// As PowerDNS's documentation and the verdict write it ("NATIVE" ...).
std::string_view zoneKindName(ZoneKind kind);
// Whether the server notifies a zone of this kind when it changes.
bool kindNotifies(ZoneKind kind);

struct KindedZone {
  std::string name;  // as listed, without the final dot
  ZoneKind kind = ZoneKind::native;
};

// A zone's metadata of the kinds that decide who may transfer it and whom
// it notifies, each as its items.
struct ZoneMetadata {
  std::vector<std::string> alsoNotify;     // ALSO-NOTIFY
  std::vector<std::string> allowAXFRFrom;  // ALLOW-AXFR-FROM: networks, or AUTO-NS
  std::vector<std::string> tsigAllowAXFR;  // TSIG-ALLOW-AXFR: names of keys that may transfer it
};

// Runs pdnsutil with the arguments; its standard output.
using PdnsutilRun = std::function<Result<std::string>(const std::vector<std::string>& args)>;

// Every zone with its kind, in the order `list-all-zones` prints them:
// `list-all-zones <kind>` for each kind that one of them may have.
Result<std::vector<KindedZone>> listZonesWithKinds(const PdnsutilRun& pdnsutil);

// `pdnsutil get-meta <zone> ALSO-NOTIFY ALLOW-AXFR-FROM TSIG-ALLOW-AXFR`.
Result<ZoneMetadata> readZoneMetadata(const PdnsutilRun& pdnsutil, const std::string& zone);

// get-meta's lines "KIND = item, item".
ZoneMetadata parseZoneMetadata(std::string_view listing);

}  // namespace vodarurer::dns::powerdns
