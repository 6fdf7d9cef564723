/*
 * Computes the following serial and writes it over a marked one. The number is found in two
 * independent ways, by locateSOA's parse and by a regular expression on the comment, and the text
 * is changed only when both give the same starting byte.
 */
#include "zonefile/soa_serial.h"

#include <re2/re2.h>

#include "zonefile/soa_locate.h"

namespace vodarurer::zonefile {

namespace {

// Byte-wise, so that a stray non-UTF-8 byte elsewhere in a zone file does
// not hide the line.
const RE2& markedSerialLine() {
  static const RE2 re = [] {
    RE2::Options o;
    o.set_encoding(RE2::Options::EncodingLatin1);
    return RE2(R"re((?m)^\s*(\d{8,12})\s*;\s*serial\b)re", o);
  }();
  return re;
}

}  // namespace

std::uint32_t nextSerial(std::uint32_t serial) {
  std::uint32_t next = serial + 1;  // unsigned: wraps at the top
  return next == 0 ? 1 : next;
}

Result<SerialBump> bumpMarkedSerial(std::string_view text, std::string_view file) {
  auto layout = locateSOA(text);
  if (!layout) return fail(layout.error());
  re2::StringPiece digits;
  if (!RE2::PartialMatch(re2::StringPiece(text.data(), text.size()), markedSerialLine(), &digits)) {
    return fail("unable to find SOA serial in " + std::string(file));
  }
  // The match points into text's own buffer, so the pointer difference is a byte offset comparable
  // with token.start.
  const std::size_t start = std::size_t(digits.data() - text.data());
  if (layout->soa.empty() || layout->soa[0].token.start != start) {
    return fail("the number marked as serial in " + std::string(file) + " is not the SOA record's serial");
  }
  const SOANumber& serial = layout->soa[0];
  SerialBump bump;
  bump.oldSerial = serial.value;
  bump.newSerial = nextSerial(serial.value);
  // A bump adds at most one digit, as from 99999999 to 100000000. Leading zeros are not kept.
  bump.text.reserve(text.size() + 2);
  bump.text.append(text.substr(0, serial.token.start));
  bump.text.append(std::to_string(bump.newSerial));
  bump.text.append(text.substr(serial.token.end));
  return bump;
}

}  // namespace vodarurer::zonefile
