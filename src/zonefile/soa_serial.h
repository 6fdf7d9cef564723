#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "support/error.h"

namespace vodarurer::zonefile {

// The serial after `serial`: one more, whatever date a date-shaped serial
// spells. The largest serial, 4294967295, is followed by 1, as BIND's own
// increment does: in serial-number arithmetic (RFC 1982) that is still
// newer, and secondaries pick it up; 0 is skipped because some software
// takes it for "no serial".
std::uint32_t nextSerial(std::uint32_t serial);

struct SerialBump {
  std::string text;
  std::int64_t oldSerial = 0;
  std::int64_t newSerial = 0;
};

// Bumps the serial that an administrator marked with its comment: the first
// line that begins (after blanks) with 8 to 12 digits, then "; serial" in
// lower case. Only those digits change. The marked number must be the SOA
// record's serial; the text must pass locateSOA. A text without such a line
// fails with "unable to find SOA serial in <file>".
Result<SerialBump> bumpMarkedSerial(std::string_view text, std::string_view file);

}  // namespace vodarurer::zonefile
