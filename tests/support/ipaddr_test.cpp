/*
 * Holds address and network parsing to one canonical text per value, and to strict refusal of
 * anything else. Addresses are tried first, for their text, family and order, then networks, whose
 * contains() takes parsed addresses. Throughout, an IPv4 address and its IPv6-mapped form count as
 * different.
 */
#include "support/ipaddr.h"

#include <gtest/gtest.h>

using vodarurer::support::canonicalIP;
using vodarurer::support::IPAddress;
using vodarurer::support::IPNetwork;

TEST(IPAddress, CanonicalForms) {
  struct Case {
    // A string_view can carry a NUL: the row of 11 bytes is a valid address of nine characters,
    // then a NUL and an x, and must be refused as a whole and not read up to the NUL.
    std::string_view text;
    const char* canonical;  // nullptr: not an address
  } cases[] = {
      {"192.0.2.1", "192.0.2.1"},
      {"0.0.0.0", "0.0.0.0"},
      {"255.255.255.255", "255.255.255.255"},
      {"::ffff:192.0.2.1", "::ffff:192.0.2.1"},
      {"::FFFF:c000:0201", "::ffff:192.0.2.1"},
      {"2001:DB8:0:0:0:0:0:1", "2001:db8::1"},
      {"2001:0db8:0000:0000:0001:0000:0000:0001", "2001:db8::1:0:0:1"},  // first of equal runs
      {"2001:db8:0:0:1:0:0:0", "2001:db8:0:0:1::"},                        // longest run wins
      {"2001:db8:0:1:1:1:1:1", "2001:db8:0:1:1:1:1:1"},                    // a single zero group stays
      {"0:0:0:0:0:0:0:0", "::"},
      {"::1", "::1"},
      {"::1.2.3.4", "::102:304"},  // IPv4-compatible is plain IPv6
      {"fe80::1%eth0", nullptr},
      {"192.0.2.1/32", nullptr},
      {"192.0.2", nullptr},
      {"192.0.2.256", nullptr},
      {"192.0.02.1", nullptr},
      {" 192.0.2.1", nullptr},
      {"", nullptr},
      {std::string_view("192.0.2.1\0x", 11), nullptr},
      {"example.com", nullptr},
      {"2001:db8::1::2", nullptr},
      {"1:2:3:4:5:6:7:8:9", nullptr},
  };
  for (const auto& c : cases) {
    auto got = canonicalIP(c.text);
    if (c.canonical) {
      EXPECT_EQ(got.value_or("<none>"), c.canonical) << c.text;
    } else {
      EXPECT_FALSE(got.has_value()) << c.text << " gave " << *got;
    }
  }
}

// named and PowerDNS match a client connecting over IPv4 only against IPv4
// entries: a mapped entry is another address.
TEST(IPAddress, AMappedAddressIsNotThePlainIPv4One) {
  auto a = IPAddress::parse("10.1.2.3");
  auto b = IPAddress::parse("::ffff:10.1.2.3");
  ASSERT_TRUE(a && b);
  EXPECT_NE(*a, *b);
  EXPECT_TRUE(a->isV4());
  EXPECT_FALSE(b->isV4());
  EXPECT_FALSE(IPNetwork::parse("::ffff:10.1.2.3/128")->contains(*a));
  EXPECT_FALSE(IPAddress::parse("::1")->isV4());
  EXPECT_LT(*IPAddress::parse("9.0.0.1"), *IPAddress::parse("10.0.0.1"));  // by bytes, not by text
}

// Bits past the prefix are cleared before printing. With /33 one bit of the third group counts:
// abcd has its top bit set and becomes 8000, so ffff is inside and 7fff is outside. A mapped
// network of /64 loses its ffff, which stands in the sixth group, and becomes plain ::/64. The two
// /0 networks each cover their own family and not the other. A prefix length may have a leading
// zero, though an address part may not.
TEST(IPNetwork, ParsesClearsHostBitsAndContains) {
  struct Case {
    const char* text;
    const char* canonical;  // nullptr: not a network
    const char* inside;
    const char* outside;
  } cases[] = {
      {"10.1.2.3/8", "10.0.0.0/8", "10.255.0.1", "11.0.0.0"},
      {"192.0.2.0/24", "192.0.2.0/24", "192.0.2.77", "192.0.3.1"},
      {"192.0.2.1/32", "192.0.2.1/32", "192.0.2.1", "192.0.2.2"},
      {"0.0.0.0/0", "0.0.0.0/0", "203.0.113.9", "::1"},
      {"::/0", "::/0", "2001:db8::1", "192.0.2.1"},
      {"2001:db8:abcd::1/33", "2001:db8:8000::/33", "2001:db8:ffff::", "2001:db8:7fff::"},
      {"::ffff:192.0.2.0/120", "::ffff:192.0.2.0/120", "::ffff:192.0.2.5", "192.0.2.5"},
      {"::ffff:192.0.2.0/64", "::/64", "::5", "192.0.2.5"},
      {"192.0.2.0/024", "192.0.2.0/24", "192.0.2.1", "192.0.1.1"},
  };
  for (const auto& c : cases) {
    auto net = IPNetwork::parse(c.text);
    ASSERT_TRUE(net.has_value()) << c.text;
    EXPECT_EQ(net->str(), c.canonical) << c.text;
    EXPECT_TRUE(net->contains(*IPAddress::parse(c.inside))) << c.text << " " << c.inside;
    EXPECT_FALSE(net->contains(*IPAddress::parse(c.outside))) << c.text << " " << c.outside;
  }
  // The prefix length is required, may not exceed 32 for IPv4 or 128 for IPv6, and takes no sign
  // or space.
  for (const char* bad : {"192.0.2.0", "192.0.2.0/33", "::/129", "192.0.2.0/", "192.0.2.0/-1", "192.0.2.0/ 8",
                          "any/8", "fe80::%eth0/64", "192.0.2.0/8/8"}) {
    EXPECT_FALSE(IPNetwork::parse(bad).has_value()) << bad;
  }
}
