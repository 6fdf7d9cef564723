#pragma once

#include <cstdint>
#include <expected>
#include <string_view>

// Numbers in zone files, read the way BIND's own zone loader reads them, so
// that a value this program accepts is the value the server will use.
namespace vodarurer::zonefile {

enum class ZoneNumberError {
  malformed,   // not a number of the expected form
  outOfRange,  // a number, but beyond 32 bits
};

// A plain decimal number such as an SOA serial: digits only, leading zeros
// allowed, at most 4294967295.
std::expected<std::uint32_t, ZoneNumberError> parsePlainNumber(std::string_view token);

// A time value as $TTL and the SOA timers take it: plain digits (3600), or
// runs of digits each followed by a unit w, d, h, m or s in either case
// (1h30m, 2W); a bare number after a unit (1h30) is not allowed. The token is
// at most 63 characters and the total fits in 32 bits.
std::expected<std::uint32_t, ZoneNumberError> parseTimeValue(std::string_view token);

}  // namespace vodarurer::zonefile
