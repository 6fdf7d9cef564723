/*
 * Checks two readings of an engine name: CanonicalType passes an unknown name such as knot on,
 * while parseEngineKind gives no value for it.
 */
#include "dns/engine_kind.h"

#include <gtest/gtest.h>

using namespace vodarurer::dns;

TEST(EngineKind, SpellingsMapToTheEngineNames) {
  struct Case {
    std::string in, want;
  } cases[] = {{" named ", "bind"}, {"BIND", "bind"}, {"Bind9", "bind"}, {"PowerDNS", "powerdns"},
               {"pdns", "powerdns"}, {"Knot", "knot"}, {"", ""}};
  for (const auto& c : cases) EXPECT_EQ(CanonicalType(c.in), c.want);
  EXPECT_EQ(parseEngineKind("\tNAMED"), EngineKind::bind);
  EXPECT_EQ(parseEngineKind("knot"), std::nullopt);
  for (auto kind : {EngineKind::bind, EngineKind::powerdns}) {
    // Both names of an engine must parse back to its kind.
    EXPECT_EQ(parseEngineKind(engineName(kind)), kind);
    EXPECT_EQ(parseEngineKind(engineDisplayName(kind)), kind);
  }
}
