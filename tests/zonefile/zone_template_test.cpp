// The zone file of a new zone, byte for byte.
#include "zonefile/zone_template.h"

#include <gtest/gtest.h>

namespace zonefile = vodarurer::zonefile;
using namespace std::chrono_literals;

TEST(ZoneTemplate, NineLinesByteForByte) {
  // One minute before midnight in UTC: the serial must be the day 20250315 followed by 01, and a
  // conversion to a time zone ahead of UTC would show as the 16th.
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
  const std::string withAddress = zonefile::renderZoneFile("a.test", "192.0.2.1", 300, when);
  EXPECT_TRUE(withAddress.starts_with("$TTL 300\n"));
  EXPECT_TRUE(withAddress.ends_with("\nns1    IN A   192.0.2.1\n"));
  // An IPv6 address turns the record into AAAA and keeps its upper-case letters.
  EXPECT_TRUE(zonefile::renderZoneFile("a.test", "2001:DB8::53", 300, when)
                  .ends_with("\nns1    IN AAAA 2001:DB8::53\n"));
  // Values below zero fall back to 3600 just as 0 does above, while 1 is already used as it
  // stands.
  EXPECT_EQ(zonefile::effectiveTTL(-5), 3600);
  EXPECT_EQ(zonefile::effectiveTTL(1), 1);
}

// The address lands in the zone file and in the action log: only an IP
// literal gets there, as written, without the blanks around it.
TEST(ZoneTemplate, TheNameServerAddressIsAnIPLiteral) {
  struct Case {
    std::string given, address, error;
  } cases[] = {
      {"", "", ""},
      {"  ", "", ""},
      {" 192.0.2.1 ", "192.0.2.1", ""},
      {"2001:DB8::53", "2001:DB8::53", ""},
      {"::ffff:192.0.2.1", "::ffff:192.0.2.1", ""},
      {"192.0.2.1\nevil IN A 10.0.0.1", "",
       "invalid ns_ip \"192.0.2.1\\nevil IN A 10.0.0.1\": not an IPv4 or IPv6 address"},
      {"192.0.2.1 force=true", "", "invalid ns_ip \"192.0.2.1 force=true\": not an IPv4 or IPv6 address"},
      {"ns1.example.com", "", "invalid ns_ip \"ns1.example.com\": not an IPv4 or IPv6 address"},
      {"192.0.2.0/24", "", "invalid ns_ip \"192.0.2.0/24\": not an IPv4 or IPv6 address"},
      {"fe80::1%eth0", "", "invalid ns_ip \"fe80::1%eth0\": not an IPv4 or IPv6 address"},
  };
  for (const auto& c : cases) {
    auto address = zonefile::nameServerAddress(c.given);
    // One comparison serves both outcomes: the left side is the address or the error's message,
    // the right side the error if the case names one. An address accepted by mistake is thus
    // compared with the error text and fails.
    EXPECT_EQ(address ? *address : address.error().message(), c.error.empty() ? c.address : c.error) << c.given;
  }
}
