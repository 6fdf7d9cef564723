#include "zonefile/zone_template.h"

#include <fmt/format.h>

#include "support/textfmt.h"
#include "support/utf8.h"

namespace vodarurer::zonefile {

std::int64_t effectiveTTL(std::int64_t ttl) { return ttl < 1 ? 3600 : ttl; }

std::string renderZoneFile(const std::string& zone, const std::string& nsIP, std::int64_t ttl,
                           std::chrono::system_clock::time_point now) {
  const std::string address = support::trimUnicodeSpace(nsIP).empty() ? "127.0.0.1" : nsIP;
  return fmt::format(
      "$TTL {0}\n"
      "@   IN  SOA ns1.{1}. hostmaster.{1}. (\n"
      "        {2}01 ; serial\n"
      "        3600       ; refresh\n"
      "        900        ; retry\n"
      "        1209600    ; expire\n"
      "        86400 )    ; minimum\n"
      "@      IN NS  ns1.{1}.\n"
      "ns1    IN A   {3}\n",
      effectiveTTL(ttl), zone, support::formatUTC(now, "%Y%m%d"), address);
}

}  // namespace vodarurer::zonefile
