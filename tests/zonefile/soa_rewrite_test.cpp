/*
 * Calls applySOAChanges with different requests and compares the full text, the lists of applied
 * and skipped fields and both serials. A field left unset in SOAParams is not touched. One that is
 * set but has no place in the file is skipped, except for the serial, whose absence makes the call
 * fail. The second test covers requests and files that are refused outright.
 */
#include "zonefile/soa_rewrite.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zonefile = vodarurer::zonefile;
using zonefile::SOAParams;
using Names = std::vector<std::string>;

namespace {

// The refresh of 1h shows whether a value equal in seconds keeps its unit; the padding before the
// comments shows that only the number is replaced.
const std::string kZone =
    "$TTL 3600 ; hour\n"
    "@ IN SOA ns1 hostmaster (\n"
    "    2024010101 ; serial\n"
    "    1h         ; refresh\n"
    "    600        ; retry\n"
    "    1209600    ; expire\n"
    "    300 )      ; minimum\n"
    "@ IN NS ns1\n";

}  // namespace

// Both lists run refresh, retry, expire, minimum, serial, ttl, even though $TTL stands first in
// the file. Asking for refresh 3600 where the file says 1h counts as applied although the text
// stays the same; 7200 replaces it and the spaces after it remain, so the comment moves two
// columns right. Without BumpSerial both serials are reported as 0.
TEST(ApplySOAChanges, SetsWhatIsAskedAndListsItInOrder) {
  struct Case {
    const char* name;
    std::string text;
    SOAParams params;
    std::string after;
    Names applied, skipped;
    std::int64_t oldSerial, newSerial;
  } cases[] = {
      {"TTL only, serial bumped; serial listed before ttl", kZone, {.TTL = 300, .BumpSerial = true},
       "$TTL 300 ; hour\n@ IN SOA ns1 hostmaster (\n    2024010102 ; serial\n    1h         ; refresh\n"
       "    600        ; retry\n    1209600    ; expire\n    300 )      ; minimum\n@ IN NS ns1\n",
       {"serial", "ttl"}, {}, 2024010101, 2024010102},
      {"timers without the serial", kZone, {.Retry = 900, .Minimum = 60},
       "$TTL 3600 ; hour\n@ IN SOA ns1 hostmaster (\n    2024010101 ; serial\n    1h         ; refresh\n"
       "    900        ; retry\n    1209600    ; expire\n    60 )      ; minimum\n@ IN NS ns1\n",
       {"retry", "minimum"}, {}, 0, 0},
      {"equal values leave the text as written, units included", kZone,
       {.TTL = 3600, .Refresh = 3600, .Retry = 600, .Expire = 1209600, .Minimum = 300}, kZone,
       {"refresh", "retry", "expire", "minimum", "ttl"}, {}, 0, 0},
      {"a unit value asked to change is written in seconds", kZone, {.Refresh = 7200},
       "$TTL 3600 ; hour\n@ IN SOA ns1 hostmaster (\n    2024010101 ; serial\n    7200         ; refresh\n"
       "    600        ; retry\n    1209600    ; expire\n    300 )      ; minimum\n@ IN NS ns1\n",
       {"refresh"}, {}, 0, 0},
      {"no $TTL: skipped, none added", "@ SOA n m 1 2 3 4 5\n", {.TTL = 300, .Expire = 9, .BumpSerial = true},
       "@ SOA n m 2 2 3 9 5\n", {"expire", "serial"}, {"ttl"}, 1, 2},
      {"SOA in an $INCLUDE: timers skipped, $TTL set", "$TTL 60\n$INCLUDE soa.inc\n",
       {.TTL = 120, .Refresh = 1, .Retry = 2, .Expire = 3, .Minimum = 4}, "$TTL 120\n$INCLUDE soa.inc\n",
       {"ttl"}, {"refresh", "retry", "expire", "minimum", "ttl"}, 0, 0},
      {"nothing asked", kZone, {}, kZone, {}, {}, 0, 0},
      {"limits of what BIND takes", "$TTL 1\n@ SOA n m 1 2 3 4 5\n",
       {.TTL = 2147483647, .Refresh = 4294967295, .Retry = 0},
       "$TTL 2147483647\n@ SOA n m 1 4294967295 0 4 5\n", {"refresh", "retry", "ttl"}, {}, 0, 0},
  };
  // The $INCLUDE case asks for ttl once; its skipped list holds only the timers.
  cases[5].skipped = {"refresh", "retry", "expire", "minimum"};
  for (const auto& c : cases) {
    auto r = zonefile::applySOAChanges(c.text, c.params);
    ASSERT_TRUE(r) << c.name << ": " << r.error().message();
    EXPECT_EQ(r->text, c.after) << c.name;
    EXPECT_EQ(r->applied, c.applied) << c.name;
    EXPECT_EQ(r->skipped, c.skipped) << c.name;
    EXPECT_EQ(r->oldSerial, c.oldSerial) << c.name;
    EXPECT_EQ(r->newSerial, c.newSerial) << c.name;
  }
}

// A refused call gives an error in place of a result, so no half-changed text can come back. The
// first case could set $TTL to 30, but the bump has no SOA record to work on and that fails the
// whole request. The limits differ, 4294967295 for timers and 2147483647 for $TTL.
TEST(ApplySOAChanges, RefusesBeforeChangingAnything) {
  struct Case {
    const char* name;
    std::string text;
    SOAParams params;
    std::string error;
  } cases[] = {
      {"bump without an SOA record", "$TTL 60\n$INCLUDE soa.inc\n", {.TTL = 30, .BumpSerial = true},
       "unable to locate SOA serial"},
      {"negative timer", kZone, {.Retry = -1}, "retry -1 is out of range (0 to 4294967295)"},
      {"timer beyond 32 bits", kZone, {.Expire = 4294967296}, "expire 4294967296 is out of range (0 to 4294967295)"},
      {"TTL that BIND would turn into 0", kZone, {.TTL = 2147483648},
       "ttl 2147483648 is out of range (0 to 2147483647)"},
      {"a file the reader refuses", "@ SOA n m 1 2 3\n", {.BumpSerial = true},
       "SOA record is incomplete: missing expire, minimum"},
  };
  for (const auto& c : cases) {
    auto r = zonefile::applySOAChanges(c.text, c.params);
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error().message(), c.error) << c.name;
  }
}
