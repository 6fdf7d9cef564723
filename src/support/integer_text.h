#pragma once

#include <cstdint>
#include <expected>
#include <string_view>

// The one reading of a signed 64-bit integer from text, shared by the
// configuration file, the controller's replies and the command line; each
// caller words its own errors.
namespace vodarurer::support {

enum class IntegerFault {
  syntax,  // not a number of the expected form
  range,   // a number, but outside the 64-bit signed range
};

// Digits of the base (2 to 36; letters of either case stand for 10 and
// up), the sign already taken off: negative says it was '-'. Read from the
// left, the first fault decides: a character that is no digit of the base
// is a syntax fault, a value past the range a range fault. No digits at
// all is a syntax fault.
std::expected<std::int64_t, IntegerFault> parseDigits(std::string_view digits, int base, bool negative);

// A decimal integer: an optional '+' or '-', then one or more of 0-9 and
// nothing else, blanks included.
std::expected<std::int64_t, IntegerFault> parseDecimal(std::string_view text);

}  // namespace vodarurer::support
