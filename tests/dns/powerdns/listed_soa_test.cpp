/*
 * Feeds findSOA a zone listing as text, one record per line with tabs between the columns, and
 * checks the SOA it returns. soaValues turns that record into editable values, and soaContent
 * writes the edited values back over it. The second test pins the error texts, which quote the
 * offending line with its tabs escaped.
 */
#include "dns/powerdns/listed_soa.h"

#include <gtest/gtest.h>

namespace pdns = vodarurer::dns::powerdns;

TEST(FindSOA, TakesTheApexRecordOfTheListing) {
  // Three traps for the lookup: the SOA of a subdomain stands first, the owner is spelled with
  // capitals and a final dot, and two blanks part mailbox and serial.
  const std::string listing =
      "$ORIGIN .\n"
      "sub.a.test\t60\tIN\tSOA\tx y 9 9 9 9 9\n"
      "A.Test.\t300\tIN\tNS\tns1.a.test.\n"
      "A.Test.\t300\tIN\tSOA\tns1.a.test hostmaster.a.test  2025031501 3600 900 1209600 86400\n";
  auto soa = pdns::findSOA(listing, "a.test");
  ASSERT_TRUE(soa) << soa.error().message();
  EXPECT_EQ(soa->ttl, 300);
  EXPECT_EQ(soa->primary, "ns1.a.test");
  EXPECT_EQ(soa->mailbox, "hostmaster.a.test");
  EXPECT_EQ(soa->numbers, (std::array<std::int64_t, 5>{2025031501, 3600, 900, 1209600, 86400}));

  auto values = pdns::soaValues(*soa);
  EXPECT_EQ(values.TTL, 300);
  EXPECT_EQ(values.Minimum, 86400);
  EXPECT_TRUE(values.has("ttl") && values.has("serial") && values.has("minimum"));
  // 3600 becomes 7200; the serial and the other timers come out as read.
  values.Refresh = 7200;
  EXPECT_EQ(pdns::soaContent(*soa, values), "ns1.a.test hostmaster.a.test 2025031501 7200 900 1209600 86400");
}

TEST(FindSOA, RefusesWhatItCannotRead) {
  struct Case {
    std::string listing, error;
  } cases[] = {
      {"$ORIGIN .\na.test\t300\tIN\tNS\tns1.a.test.\n", "no SOA record for a.test in the zone's records"},
      {"a.test\t300\tIN\tSOA\tns1 host 1 2 3 4\n",
       "SOA record of a.test does not have 7 fields: \"a.test\\t300\\tIN\\tSOA\\tns1 host 1 2 3 4\""},
      {"a.test\t300\tIN\tSOA\tns1 host 1 2h 3 4 5\n",
       "SOA record of a.test \"a.test\\t300\\tIN\\tSOA\\tns1 host 1 2h 3 4 5\": SOA refresh is not a plain number: "
       "\"2h\""},
      {"a.test\t-1\tIN\tSOA\tns1 host 1 2 3 4 5\n",
       "SOA record of a.test \"a.test\\t-1\\tIN\\tSOA\\tns1 host 1 2 3 4 5\": SOA TTL is not a plain number: \"-1\""},
  };
  for (const auto& c : cases) {
    auto soa = pdns::findSOA(c.listing, "a.test");
    ASSERT_FALSE(soa) << c.listing;
    EXPECT_EQ(soa.error().message(), c.error);
  }
}
