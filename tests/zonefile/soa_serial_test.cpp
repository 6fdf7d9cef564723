/*
 * Tests plain serial counting and the bump that finds its number by a "; serial" comment. That
 * bump needs a match in the text and also needs the matched number to be the serial of the parsed
 * SOA record, so a stray marked number is refused.
 */
#include "zonefile/soa_serial.h"

#include <gtest/gtest.h>

#include <string>

namespace zonefile = vodarurer::zonefile;

// 4294967295 plus one would be 0 in 32 bits, and 1 is expected instead.
TEST(NextSerial, IsOneMoreWrappingPastZero) {
  struct Case {
    std::uint32_t serial, next;
  } cases[] = {
      {0, 1},
      {2024010101, 2024010102},
      {2020010199, 2020010200},  // no date rule: a date-shaped serial just counts on
      {2147483647, 2147483648},
      {4294967294, 4294967295},
      {4294967295, 1},
  };
  for (const auto& c : cases) EXPECT_EQ(zonefile::nextSerial(c.serial), c.next) << c.serial;
}

// The mark must be the whole word in lower case, and seven digits before it are too few. The
// binary text is 44 characters followed by two NUL bytes, the written one and the literal's own
// terminator, hence length 46 and offset 44.
TEST(BumpMarkedSerial, FindsTheSerialByItsComment) {
  struct Case {
    const char* name;
    std::string text;
    std::string after;  // empty when an error is expected
    std::string error;
  } cases[] = {
      {"comment text after the word stays",
       "@ SOA n m (\n  2024010101;serial number, YYYYMMDDnn\n 2 3 4 5 )\n",
       "@ SOA n m (\n  2024010102;serial number, YYYYMMDDnn\n 2 3 4 5 )\n", ""},
      {"twelve digits are read but no SOA serial is that large",
       "@ SOA n m (\n  202401010101 ; serial\n 2 3 4 5 )\n", "", "SOA serial is out of range: \"202401010101\""},
      {"capital letter", "@ SOA n m (\n  2024010101 ; Serial\n 2 3 4 5 )\n", "",
       "unable to find SOA serial in /z/example.zone"},
      {"fewer than eight digits", "@ SOA n m (\n  1234567 ; serial\n 2 3 4 5 )\n", "",
       "unable to find SOA serial in /z/example.zone"},
      {"word goes on", "@ SOA n m (\n  2024010101 ; serials\n 2 3 4 5 )\n", "",
       "unable to find SOA serial in /z/example.zone"},
      {"a marked number that is not the serial",
       "@ SOA n m (\n  2024010101\n  2024010102 ; serial\n 3 4 5 )\n", "",
       "the number marked as serial in /z/example.zone is not the SOA record's serial"},
      {"a marked number in a file without SOA", "$INCLUDE soa.inc\nx TXT (\n  2024010101 ; serial\n )\n", "",
       "the number marked as serial in /z/example.zone is not the SOA record's serial"},
      {"an incomplete record is not bumped", "@ SOA n m (\n  2024010101 ; serial\n 2 3 )\n", "",
       "SOA record is incomplete: missing expire, minimum"},
      {"binary", std::string("@ SOA n m (\n 2024010101 ; serial\n 2 3 4 5 )\n\0", 46), "",
       "not a zone file: binary data (a NUL byte at offset 44)"},
  };
  for (const auto& c : cases) {
    auto b = zonefile::bumpMarkedSerial(c.text, "/z/example.zone");
    // An empty error marks a case that must succeed.
    if (!c.error.empty()) {
      ASSERT_FALSE(b) << c.name;
      EXPECT_EQ(b.error().message(), c.error) << c.name;
      continue;
    }
    ASSERT_TRUE(b) << c.name << ": " << b.error().message();
    EXPECT_EQ(b->text, c.after) << c.name;
    // Fixed numbers, so a case that succeeds has to start from 2024010101.
    EXPECT_EQ(b->oldSerial, 2024010101) << c.name;
    EXPECT_EQ(b->newSerial, 2024010102) << c.name;
  }
}
