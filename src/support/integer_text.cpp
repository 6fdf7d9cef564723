#include "support/integer_text.h"

#include <limits>

namespace vodarurer::support {

namespace {

// The value of a digit character in bases up to 36, or 36 for any other.
int digitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  const char lower = char(c | 0x20);
  if (lower >= 'a' && lower <= 'z') return lower - 'a' + 10;
  return 36;
}

}  // namespace

std::expected<std::int64_t, IntegerFault> parseDigits(std::string_view digits, int base, bool negative) {
  if (digits.empty()) return std::unexpected(IntegerFault::syntax);
  // The magnitude of the most negative value is one more than the largest.
  const std::uint64_t limit = std::uint64_t(std::numeric_limits<std::int64_t>::max()) + (negative ? 1 : 0);
  const auto radix = std::uint64_t(base);
  std::uint64_t value = 0;
  for (char c : digits) {
    const int d = digitValue(c);
    if (d >= base) return std::unexpected(IntegerFault::syntax);
    if (value > (limit - std::uint64_t(d)) / radix) return std::unexpected(IntegerFault::range);
    value = value * radix + std::uint64_t(d);
  }
  return negative ? std::int64_t(0 - value) : std::int64_t(value);
}

std::expected<std::int64_t, IntegerFault> parseDecimal(std::string_view text) {
  const bool negative = text.starts_with('-');
  if (negative || text.starts_with('+')) text.remove_prefix(1);
  return parseDigits(text, 10, negative);
}

}  // namespace vodarurer::support
