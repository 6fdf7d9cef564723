#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "dns/coverage_verdict.h"
#include "dns/powerdns/conf_syntax.h"
#include "dns/powerdns/zone_facts.h"
#include "dns/slave_list.h"
#include "support/error.h"

// Whether the server serves each slave every zone: the one judge of the
// coverage check, the audit and the differential test. Read-only.
//
// For a zone and a slave, as PowerDNS 4.7 decides:
// - transfer: disable-axfr is off, and allow-axfr-ips (when not empty)
//   allows the slave (access_list.h), or the zone's ALLOW-AXFR-FROM holds a
//   network with it. (ALLOW-AXFR-FROM's AUTO-NS is not followed: the
//   addresses of the zone's name servers are not looked up.)
// - notify: the server is a primary, the zone's kind notifies, and
//   also-notify or the zone's ALSO-NOTIFY names the slave on the DNS port.
//   Notifies to the zone's name servers (only-notify) are not counted.
// Being allowed to send notifies (allow-notify-from) serves no slave.
namespace vodarurer::dns::powerdns {

// What the judge reads.
struct CoverageFacts {
  EffectiveSettings files;                 // pdns.conf and its include-dir, as the server reads them
  std::optional<SettingValues> running;    // what the running server holds, when pdns_control tells
  std::vector<KindedZone> zones;           // the zones the daemon uploads
  // A zone's metadata, asked only for zones the server-wide lists do not
  // serve to some slave.
  std::function<Result<ZoneMetadata>(const std::string& zone)> metadata;
  // Why the zones' metadata is not asked at all, when it is not; the
  // reasons the server-wide lists give then say so.
  std::string metadataUnread;
};

// The verdict, per distinct slave in the order first sent. Where the server
// runs other values than the files give (a restart that did not take),
// the server's own decide, and a slave the files would serve gets the
// reason "reload pending". A zone whose metadata cannot be read fails the
// check.
CoverageVerdict judgeCoverage(const SlaveList& slaves, const CoverageFacts& facts);

}  // namespace vodarurer::dns::powerdns
