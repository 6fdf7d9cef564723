#include "zonefile/zone_number.h"

#include <cstddef>

namespace vodarurer::zonefile {

namespace {

constexpr std::uint64_t kMax32 = 0xFFFFFFFFull;
// BIND refuses longer time values before reading them.
constexpr std::size_t kMaxTimeValueLength = 63;

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Reads the digits at the start of s into value; gives how many there were,
// or nothing when the number goes beyond 32 bits.
std::expected<std::size_t, ZoneNumberError> readDigits(std::string_view s, std::uint64_t& value) {
  value = 0;
  std::size_t n = 0;
  for (; n < s.size() && isDigit(s[n]); n++) {
    value = value * 10 + std::uint64_t(s[n] - '0');
    if (value > kMax32) return std::unexpected(ZoneNumberError::outOfRange);
  }
  return n;
}

std::uint64_t unitSeconds(char unit) {
  switch (unit | 0x20) {
    case 'w': return 7 * 24 * 3600;
    case 'd': return 24 * 3600;
    case 'h': return 3600;
    case 'm': return 60;
    case 's': return 1;
    default: return 0;
  }
}

}  // namespace

std::expected<std::uint32_t, ZoneNumberError> parsePlainNumber(std::string_view token) {
  std::uint64_t value = 0;
  auto n = readDigits(token, value);
  if (!n) return std::unexpected(n.error());
  if (*n == 0 || *n != token.size()) return std::unexpected(ZoneNumberError::malformed);
  return std::uint32_t(value);
}

std::expected<std::uint32_t, ZoneNumberError> parseTimeValue(std::string_view token) {
  if (token.empty() || token.size() > kMaxTimeValueLength) return std::unexpected(ZoneNumberError::malformed);
  std::uint64_t total = 0;
  std::string_view rest = token;
  while (!rest.empty()) {
    std::uint64_t part = 0;
    auto n = readDigits(rest, part);
    if (!n) return std::unexpected(n.error());
    if (*n == 0) return std::unexpected(ZoneNumberError::malformed);
    if (*n == rest.size()) {
      // Digits alone are the whole value; after a unit they are not allowed.
      if (rest.size() != token.size()) return std::unexpected(ZoneNumberError::malformed);
      return std::uint32_t(part);
    }
    std::uint64_t unit = unitSeconds(rest[*n]);
    if (unit == 0) return std::unexpected(ZoneNumberError::malformed);
    total += part * unit;
    if (total > kMax32) return std::unexpected(ZoneNumberError::outOfRange);
    rest.remove_prefix(*n + 1);
  }
  return std::uint32_t(total);
}

}  // namespace vodarurer::zonefile
