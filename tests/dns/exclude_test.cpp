/*
 * Tests the list of excluded zones: the built-in entries, their merging with configured ones, and
 * the filter that applies the merged list to a list of zones. Merging brings names to lower case
 * without a trailing dot and drops repeats; the filter keeps the remaining zones in their order.
 */
#include "dns/exclude.h"

#include <gtest/gtest.h>

using namespace vodarurer::dns;

TEST(DefaultExcludedZones, HasTheBuiltInEntries) {
  const auto& d = defaultExcludedZones();
  ASSERT_EQ(d.size(), 40u);
  EXPECT_EQ(d.front(), ".");
  EXPECT_EQ(d[16], "1.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.2.ip6.arpa");
  EXPECT_EQ(d[18], "1.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.ip6.arpa");
  EXPECT_EQ(d[19], "16.172.in-addr.arpa");
  EXPECT_EQ(d[34], "31.172.in-addr.arpa");
  EXPECT_EQ(d[35], "0.0.127.in-addr.arpa");
  EXPECT_EQ(d.back(), "0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.ip6.int");
}

TEST(MergeExcluded, DefaultsThenConfiguredNormalisedOnce) {
  auto merged = mergeExcluded({" Internal.Example. ", "LOCALHOST", "", ".", "*.test", "internal.example"});
  // The 40 defaults lose the root, which leaves 39. Of the six configured entries two are new:
  // localhost is a default already, the empty one and the root are dropped, and internal.example
  // comes twice.
  ASSERT_EQ(merged.size(), 39u + 2u);  // "." never makes it
  EXPECT_EQ(merged.front(), "localhost");
  EXPECT_EQ(merged[39], "internal.example");
  EXPECT_EQ(merged[40], "*.test");
}

TEST(FilterExcluded, NamesAndPatterns) {
  // The star in *.internal spans dots, so a.b.internal is excluded too, but internal itself is
  // not. [bad is no valid pattern and still excludes the zone of exactly that name.
  auto excluded = mergeExcluded({"*.internal", "Internal.Example.", "[bad"});
  std::vector<std::string> zones = {"example.com", "localhost", "0.in-addr.arpa", "20.172.in-addr.arpa",
                                    "15.172.in-addr.arpa", "1.0.0.127.in-addr.arpa", "example", "Example.",
                                    "db.internal", "a.b.internal", "internal", "INTERNAL.example.",
                                    "test.example.com", "[bad", "0.0.127.IN-ADDR.ARPA.", "LocalDomain",
                                    "1.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.IP6.INT"};
  EXPECT_EQ(filterExcluded(vodarurer::dns::ZoneList(zones), excluded),
            (std::vector<std::string>{"example.com", "15.172.in-addr.arpa", "internal", "test.example.com"}));
  EXPECT_EQ(filterExcluded(vodarurer::dns::ZoneList(zones), {}), zones);
}

TEST(FilterExcluded, ExactNamesWithoutPatterns) {
  // Without patterns, names are told apart by their last byte and length
  // before any lookup: a pair that shares both (lengths 64 apart) must still
  // be told apart by the lookup.
  const std::string longName = std::string(66, 'a') + ".q";  // 68 bytes: "b..q" has its shape modulo 64
  auto excluded = mergeExcluded({"Shop.Example.", longName, "zone.q"});
  // zonf.q shares last byte and length with zone.q, so just the lookup can keep it. shop.examplf
  // differs in the last byte, shop.exampl in the length.
  std::vector<std::string> zones = {"shop.example", "SHOP.EXAMPLE.", "shop.examplf", "shop.exampl", "hop.example",
                                    longName,       longName + ".", "zonf.q",       "zone.q",      std::string(68, 'b'),
                                    "Localhost.",   "a.com",        ".",            "b..q"};
  EXPECT_EQ(filterExcluded(vodarurer::dns::ZoneList(zones), excluded),
            (std::vector<std::string>{"shop.examplf", "shop.exampl", "hop.example", "zonf.q", std::string(68, 'b'),
                                      "a.com", ".", "b..q"}));
}
