/*
 * Checks the plain number and the time value parsers through one table type; outcome() folds value
 * and error into a single integer for that.
 */
#include "zonefile/zone_number.h"

#include <gtest/gtest.h>

#include <string>

namespace zonefile = vodarurer::zonefile;
using zonefile::ZoneNumberError;

namespace {

struct Case {
  std::string token;
  std::int64_t value;  // -1 malformed, -2 out of range
};

// The negative codes cannot clash with a result, as the parsers return unsigned 32-bit values,
// widened here to 64.
std::int64_t outcome(const std::expected<std::uint32_t, ZoneNumberError>& r) {
  if (r) return *r;
  return r.error() == ZoneNumberError::malformed ? -1 : -2;
}

}  // namespace

TEST(ZoneNumber, PlainNumbersAreDigitsWithin32Bits) {
  const Case cases[] = {
      {"0", 0},
      {"2024010101", 2024010101},
      {"4294967295", 4294967295},
      {"0000000000000000000000000000000001", 1},  // BIND takes any number of leading zeros
      {"4294967296", -2},
      {"99999999999999999999999999999999999", -2},
      {"", -1},
      {"1h", -1},
      {"-1", -1},
      {"+1", -1},
      {"12 ", -1},
      {"0x10", -1},
  };
  for (const auto& c : cases) EXPECT_EQ(outcome(zonefile::parsePlainNumber(c.token)), c.value) << c.token;
}

// Parts add up: 1H30m is 3600 + 1800. 7101w still fits 32 bits, while 7102w is 4295289600 and does
// not. A token of 63 characters is read, one of 64 is malformed, even if just zeros lead it.
TEST(ZoneNumber, TimeValuesTakeBindsUnits) {
  const Case cases[] = {
      {"3600", 3600},
      {"1h", 3600},
      {"1H30m", 5400},
      {"2W", 1209600},
      {"1w2d3h4m5s", 788645},
      {"1h1h", 7200},
      {"0s", 0},
      {"4294967295", 4294967295},
      {"7101w", 4294684800},
      {"7102w", -2},
      {"4294967296", -2},
      {"4294967296s", -2},
      {"1h30", -1},  // a bare number after a unit
      {"h", -1},
      {"1x", -1},
      {"1.5h", -1},
      {"", -1},
      {std::string(59, '0') + "3600", 3600},  // the longest BIND reads
      {std::string(60, '0') + "3600", -1},
  };
  for (const auto& c : cases) EXPECT_EQ(outcome(zonefile::parseTimeValue(c.token)), c.value) << c.token;
}
