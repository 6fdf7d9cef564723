/*
 * Checks that CanonicalType trims and lowercases a server name, maps known aliases and passes an
 * unknown name on.
 */
#include "dns/compat.h"

#include <gtest/gtest.h>

TEST(CanonicalType, Spellings) {
  struct Case {
    std::string in, want;
  } cases[] = {{" named ", "bind"}, {"BIND", "bind"}, {"Bind9", "bind"}, {"PowerDNS", "powerdns"},
               {"pdns", "powerdns"}, {"Knot", "knot"}, {"", ""}};
  for (const auto& c : cases) EXPECT_EQ(vodarurer::dns::CanonicalType(c.in), c.want);
}
