#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "support/error.h"
#include "zonefile/zone_records.h"

// Finding the timers in a zone file's text: the value of the first $TTL
// directive and the five numbers of the first SOA record, each with the
// byte range it is written in.
namespace vodarurer::zonefile {

struct SOANumber {
  ZoneToken token;
  std::uint32_t value = 0;
};

struct SOALayout {
  // The first $TTL directive's value.
  std::optional<SOANumber> ttl;
  // Serial, refresh, retry, expire and minimum of the first SOA record;
  // empty when the text holds no SOA record.
  std::vector<SOANumber> soa;
  // An $INCLUDE directive was seen. Complete when no SOA record was found,
  // since the whole text was read then.
  bool hasInclude = false;
};

// The SOA record is recognised by its type, after an optional owner, TTL and
// class, whether it is written on one line or over several in parentheses;
// SOA inside a quoted string, a comment or another record's data does not
// count. Errors: text that is binary, a $TTL or SOA value that is not a
// number or beyond 32 bits (time units such as 1h are read for $TTL and the
// timers, as BIND reads them), an SOA record with missing or extra fields or
// an unclosed parenthesis.
Result<SOALayout> locateSOA(std::string_view text);

}  // namespace vodarurer::zonefile
