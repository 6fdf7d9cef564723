/*
 * Runs small zone texts through parseSOAValues and checks which record is picked, how numbers with
 * units become seconds, and the exact message for refused input. Field presence is compared by
 * lists of names, because a missing field and a zero look alike by value. A text whose SOA may sit
 * in an $INCLUDE is accepted with the fields missing, while one with neither is refused.
 */
#include "zonefile/soa_read.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zonefile = vodarurer::zonefile;

namespace {

// Skips names whose flag is false, so a false entry counts the same as none. The result follows
// the iteration order of Present.
std::vector<std::string> presentOf(const zonefile::SOAValues& v) {
  std::vector<std::string> out;
  for (const auto& [name, on] : v.Present) {
    if (on) out.push_back(name);
  }
  return out;
}

// Sorted by name, not in record order, since the comparison is order-sensitive and has to match
// what presentOf returns.
const std::vector<std::string> kAll = {"expire", "minimum", "refresh", "retry", "serial", "ttl"};
const std::vector<std::string> kSOAOnly = {"expire", "minimum", "refresh", "retry", "serial"};

}  // namespace

// Decoys carry serials of their own, 9, 8 and 6, so the expected 7 proves which record was taken.
// Where the record may be in an included file, the serial stays 0 and no SOA name is present.
TEST(ParseSOAValues, FindsTheRecordByItsType) {
  struct Case {
    const char* name;
    std::string text;
    std::int64_t serial;
    std::vector<std::string> present;
  } cases[] = {
      {"lower case", "$ttl 60\n@ in soa n m (1 2 3 4 5)\n", 1, kAll},
      {"no owner of its own", "@ IN NS n\n\tIN SOA n m 1 2 3 4 5\n", 1, kSOAOnly},
      {"TTL and class in either order", "@ 3600 IN SOA n m 1 2 3 4 5\n", 1, kSOAOnly},
      {"generic class", "@ CLASS1 SOA n m 1 2 3 4 5\n", 1, kSOAOnly},
      {"names and numbers inside the parentheses", "@ SOA ( n m\n 1 2 3 4 5 )\n", 1, kSOAOnly},
      {"an owner named soa is not the type",
       "soa IN TXT ( \"x\" )\nsoa 60 IN A 192.0.2.1\n@ IN SOA n m 7 2 3 4 5\n", 7, kSOAOnly},
      {"SOA inside a string, a comment or another record's data",
       "t TXT \"SOA n m ( 9 9 9 9 9 )\"\n; @ SOA n m ( 8 8 8 8 8 )\nx TXT SOA n m 6 6 6 6 6\n"
       "@ SOA n m 7 2 3 4 5\n",
       7, kSOAOnly},
      {"an indented $TTL is no directive", "  $TTL 60\n@ SOA n m 1 2 3 4 5\n", 1, kSOAOnly},
      {"the first $TTL and the first SOA count, wherever they are",
       "@ SOA n m 1 2 3 4 5\n$TTL 60\n$TTL 70\n@ SOA n m 2 2 3 4 5\n", 1, kAll},
      {"$TTL in parentheses", "$TTL ( 60 ) ; x\n@ SOA n m 1 2 3 4 5\n", 1, kAll},
      {"an $INCLUDE may hold the SOA record", "$TTL 60\n$INCLUDE soa.inc\n", 0, {"ttl"}},
      {"nothing but an $INCLUDE", "$include \"soa.inc\"\n", 0, {}},
  };
  for (const auto& c : cases) {
    auto v = zonefile::parseSOAValues(c.text);
    ASSERT_TRUE(v) << c.name << ": " << v.error().message();
    EXPECT_EQ(v->Serial, c.serial) << c.name;
    EXPECT_EQ(presentOf(*v), c.present) << c.name;
    // The parser gets text alone and leaves both of these empty.
    EXPECT_EQ(v->Zone, "") << c.name;
    EXPECT_EQ(v->File, "") << c.name;
  }
}

TEST(ParseSOAValues, ValuesAreSeconds) {
  // The timers each use another unit: 1w is 604800, 2H is 7200, 30m is 1800 and 90s is 90. The
  // serial takes no unit and here has the largest 32-bit value.
  auto v = zonefile::parseSOAValues("$TTL 1d\n@ SOA n m 4294967295 1w 2H 30m 90s\n");
  ASSERT_TRUE(v) << v.error().message();
  EXPECT_EQ(v->TTL, 86400);
  EXPECT_EQ(v->Serial, 4294967295);
  EXPECT_EQ(v->Refresh, 604800);
  EXPECT_EQ(v->Retry, 7200);
  EXPECT_EQ(v->Expire, 1800);
  EXPECT_EQ(v->Minimum, 90);
}

// The binary text needs its length of 10, since the constructor would otherwise stop at the first
// NUL, after seven bytes; its literal is split because the E would be read as part of the hex
// escape. Precedence shows in the unclosed record: it also has words to spare, yet the parenthesis
// is reported. Quoted tokens are cut after 40 characters, and missing parts are named in record
// order.
TEST(ParseSOAValues, RefusesWhatIsNoZoneFileOrNoSOA) {
  struct Case {
    const char* name;
    std::string text;
    std::string error;
  } cases[] = {
      {"binary", std::string("\x7f" "ELF\x02\x01\x01\0\0\0", 10), "not a zone file: binary data (a NUL byte at offset 7)"},
      {"empty", "", "no SOA record found"},
      {"another kind of file", "options {\n  directory \"/var/cache/bind\";\n};\n", "no SOA record found"},
      {"records without SOA", "$TTL 60\n@ IN NS ns1\n", "no SOA record found"},
      {"an unclosed parenthesis before the SOA swallows it", "a TXT ( \"x\"\n@ SOA n m 1 2 3 4 5\n",
       "no SOA record found"},
      {"missing numbers", "@ SOA n m ( 1 2 3 )\n", "SOA record is incomplete: missing expire, minimum"},
      {"missing names", "@ IN SOA\n", "SOA record is incomplete: missing name server, mailbox, serial, refresh, "
                                     "retry, expire, minimum"},
      {"extra input", "@ SOA n m ( 1 2 3 4 5 6 )\n", "SOA record has extra input after the minimum: \"6\""},
      {"unclosed", "@ SOA n m ( 1 2 3 4 5\nx A 1\n", "SOA record has an unclosed parenthesis"},
      {"serial with a unit", "@ SOA n m 1h 2 3 4 5\n", "SOA serial is not a plain number: \"1h\""},
      {"serial beyond 32 bits", "@ SOA n m 4294967296 2 3 4 5\n", "SOA serial is out of range: \"4294967296\""},
      {"overlong number, shortened in the message", "@ SOA n m 1 " + std::string(60, '9') + " 3 4 5\n",
       "SOA refresh is out of range: \"" + std::string(40, '9') + "\"..."},
      {"words where numbers belong", "@ SOA n m 1 2 three 4 5\n", "SOA retry is not a valid time value: \"three\""},
      {"bare number after a unit", "@ SOA n m 1 2 3 1h30 5\n", "SOA expire is not a valid time value: \"1h30\""},
      {"unprintable bytes are escaped", "@ SOA n m 1 2 3 4 \x01\xff\n",
       "SOA minimum is not a valid time value: \"\\x01\\xff\""},
      {"$TTL without a value", "$TTL ; none\n@ SOA n m 1 2 3 4 5\n", "$TTL directive has no value"},
      {"$TTL with a bad value", "$TTL 1h30\n@ SOA n m 1 2 3 4 5\n", "$TTL is not a valid time value: \"1h30\""},
      {"$TTL beyond 32 bits", "$TTL 4294967296\n@ SOA n m 1 2 3 4 5\n", "$TTL is out of range: \"4294967296\""},
  };
  for (const auto& c : cases) {
    auto v = zonefile::parseSOAValues(c.text);
    // error() may only be called on a failed result, so an unexpected success has to stop the test
    // here.
    ASSERT_FALSE(v) << c.name;
    EXPECT_EQ(v.error().message(), c.error) << c.name;
  }
}
