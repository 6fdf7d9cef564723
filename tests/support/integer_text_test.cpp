/*
 * Pins down how text becomes a signed 64-bit integer, and which of two faults, syntax or range, is
 * told when it does not. parseDecimal() takes an optional sign followed by decimal digits;
 * parseDigits() takes bare digits, a base and a flag for a negative result. The limits themselves
 * are tried along with the first value past them.
 */
#include "support/integer_text.h"

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>

using vodarurer::support::IntegerFault;
using vodarurer::support::parseDecimal;
using vodarurer::support::parseDigits;

namespace {

constexpr auto kMin = std::numeric_limits<std::int64_t>::min();
constexpr auto kMax = std::numeric_limits<std::int64_t>::max();

}  // namespace

TEST(ParseDecimal, TakesASignAndDigitsWithinTheRange) {
  struct Case {
    std::string text;
    std::optional<std::int64_t> value;  // nothing: the fault below
    // Defaults to syntax, so the rows that give only nullopt expect that fault.
    IntegerFault fault = IntegerFault::syntax;
  } cases[] = {
      {"0", 0},
      {"-0", 0},
      {"+42", 42},
      {"007", 7},
      {"-17", -17},
      {"9223372036854775807", kMax},
      {"+9223372036854775807", kMax},
      {"-9223372036854775808", kMin},
      {"9223372036854775808", std::nullopt, IntegerFault::range},
      {"-9223372036854775809", std::nullopt, IntegerFault::range},
      {"99999999999999999999", std::nullopt, IntegerFault::range},
      // Read from the left, the first fault decides.
      {"99999999999999999999x", std::nullopt, IntegerFault::range},
      {"12x99999999999999999999", std::nullopt, IntegerFault::syntax},
      {"", std::nullopt},
      {"-", std::nullopt},
      {"+", std::nullopt},
      {"+-5", std::nullopt},
      {"--5", std::nullopt},
      {" 5", std::nullopt},
      {"5 ", std::nullopt},
      {"1_000", std::nullopt},
      {"0x10", std::nullopt},
      {"1e3", std::nullopt},
      {"٣", std::nullopt},  // a digit, but not one of 0-9
  };
  for (const auto& c : cases) {
    auto got = parseDecimal(c.text);
    if (c.value) {
      EXPECT_EQ(got, *c.value) << c.text;
    } else {
      // The value is streamed only if the assertion fails, which is when there is one to show.
      ASSERT_FALSE(got) << c.text << " read as " << *got;
      EXPECT_EQ(got.error(), c.fault) << c.text;
    }
  }
}

// The lowest value has a magnitude one larger than the highest, so hexadecimal 8000000000000000,
// which is 2 to the 63rd, fits only when the negative flag is set. Digits are judged against the
// base: 8 is none in base 8, and empty text is a syntax fault.
TEST(ParseDigits, ReadsOtherBasesToTheSameLimits) {
  EXPECT_EQ(parseDigits("ff", 16, false), 255);
  EXPECT_EQ(parseDigits("FF", 16, true), -255);
  EXPECT_EQ(parseDigits("777", 8, false), 511);
  EXPECT_EQ(parseDigits("101", 2, false), 5);
  EXPECT_EQ(parseDigits("7fffffffffffffff", 16, false), kMax);
  EXPECT_EQ(parseDigits("8000000000000000", 16, true), kMin);
  EXPECT_EQ(parseDigits("8000000000000000", 16, false).error(), IntegerFault::range);
  EXPECT_EQ(parseDigits("8", 8, false).error(), IntegerFault::syntax);
  EXPECT_EQ(parseDigits("2", 2, false).error(), IntegerFault::syntax);
  EXPECT_EQ(parseDigits("g", 16, false).error(), IntegerFault::syntax);
  EXPECT_EQ(parseDigits("", 16, false).error(), IntegerFault::syntax);
}
