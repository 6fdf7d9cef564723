// The zone file of a new zone, byte for byte.
#include "zonefile/zone_template.h"

#include <gtest/gtest.h>

namespace zonefile = vodarurer::zonefile;
using namespace std::chrono_literals;

TEST(ZoneTemplate, NineLinesByteForByte) {
  const auto when = std::chrono::sys_days{std::chrono::year{2025} / 3 / 15} + 23h + 59min;
  EXPECT_EQ(zonefile::renderZoneFile("example.com", "", 0, when),
            "$TTL 3600\n"
            "@   IN  SOA ns1.example.com. hostmaster.example.com. (\n"
            "        2025031501 ; serial\n"
            "        3600       ; refresh\n"
            "        900        ; retry\n"
            "        1209600    ; expire\n"
            "        86400 )    ; minimum\n"
            "@      IN NS  ns1.example.com.\n"
            "ns1    IN A   127.0.0.1\n");
  const std::string withAddress = zonefile::renderZoneFile("a.test", " 192.0.2.1 ", 300, when);
  EXPECT_TRUE(withAddress.starts_with("$TTL 300\n"));
  EXPECT_TRUE(withAddress.ends_with("\nns1    IN A    192.0.2.1 \n"));
  EXPECT_EQ(zonefile::effectiveTTL(-5), 3600);
  EXPECT_EQ(zonefile::effectiveTTL(1), 1);
}
