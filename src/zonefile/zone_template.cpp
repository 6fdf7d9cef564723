/*
 * Builds the text of a new zone file and prepares the TTL and address that go into it.
 * renderZoneFile inserts the zone and address as given, so the address has to pass through
 * nameServerAddress beforehand.
 */
#include "zonefile/zone_template.h"

#include <fmt/format.h>

#include "support/ipaddr.h"
#include "support/textfmt.h"
#include "support/utf8.h"

namespace vodarurer::zonefile {

std::int64_t effectiveTTL(std::int64_t ttl) { return ttl < 1 ? 3600 : ttl; }

Result<std::string> nameServerAddress(std::string_view nsIP) {
  const std::string address = support::trimmed(nsIP);
  // Tested after trimming, so input of blanks alone counts as no address.
  if (address.empty() || support::IPAddress::parse(address)) return address;
  return fail("invalid ns_ip " + support::quote(nsIP) + ": not an IPv4 or IPv6 address");
}

std::string renderZoneFile(const std::string& zone, const std::string& nsIP, std::int64_t ttl,
                           std::chrono::system_clock::time_point now) {
  const std::string address = nsIP.empty() ? "127.0.0.1" : nsIP;
  const auto parsed = support::IPAddress::parse(address);
  const char* record = parsed && !parsed->isV4() ? "AAAA " : "A   ";
  // The serial leads its line and is followed by "; serial", the form bumpMarkedSerial searches
  // for; a day formatted 20300102 gives 2030010201, which fits in 32 bits.
  return fmt::format(
      "$TTL {0}\n"
      "@   IN  SOA ns1.{1}. hostmaster.{1}. (\n"
      "        {2}01 ; serial\n"
      "        3600       ; refresh\n"
      "        900        ; retry\n"
      "        1209600    ; expire\n"
      "        86400 )    ; minimum\n"
      "@      IN NS  ns1.{1}.\n"
      "ns1    IN {3}{4}\n",
      effectiveTTL(ttl), zone, support::formatUTC(now, "%Y%m%d"), record, address);
}

}  // namespace vodarurer::zonefile
