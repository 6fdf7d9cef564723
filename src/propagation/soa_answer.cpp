/*
 * Reads a raw DNS response to an SOA query and reduces it to one Reply, with the serial or
 * response code where there is one. readSoaResponse judges the header first, and only an
 * authoritative answer without an error code goes on to soaSerial. That walks the questions and
 * answers through a Reader, whose reading point must pass each record in order because names vary
 * in length.
 */
#include "propagation/soa_answer.h"

#include <ares.h>

#include <optional>

#include <fmt/format.h>

#include "support/utf8.h"

namespace vodarurer::propagation {

namespace {

constexpr std::size_t kHeaderSize = 12;
constexpr std::uint16_t kTypeSOA = 6;
constexpr std::uint16_t kClassIN = 1;

class Reader {
 public:
  Reader(const unsigned char* message, std::size_t length) : message_(message), length_(length) {}

  bool has(std::size_t n) const { return at_ + n <= length_; }
  // Takes an absolute offset and checks no bounds, so callers make sure of the bytes first, with
  // has() or the header length test.
  std::uint16_t u16(std::size_t at) const { return std::uint16_t(message_[at] << 8 | message_[at + 1]); }
  std::uint32_t u32(std::size_t at) const { return std::uint32_t(u16(at)) << 16 | u16(at + 2); }

  // The name at the reading point, compression followed, in the text form
  // c-ares gives (no final dot); the point moves past it.
  std::optional<std::string> name() {
    char* text = nullptr;
    long used = 0;
    // c-ares gets the whole message as well as the reading point, since a compressed name points
    // back to earlier bytes.
    if (at_ >= length_ ||
        ares_expand_name(message_ + at_, message_, int(length_), &text, &used) != ARES_SUCCESS) {
      return std::nullopt;
    }
    std::string out(text);
    ares_free_string(text);
    // Moves by the bytes the name takes up here, which for a compressed name are fewer than its
    // text.
    at_ += std::size_t(used);
    return out;
  }
  bool skip(std::size_t n) {
    if (!has(n)) return false;
    at_ += n;
    return true;
  }
  std::size_t at() const { return at_; }

 private:
  const unsigned char* message_;
  std::size_t length_;
  // Starts past the fixed header, at the first question.
  std::size_t at_ = kHeaderSize;
};

// The serial of the first SOA record of the zone in the answer section.
std::optional<std::uint32_t> soaSerial(Reader& in, std::size_t questions, std::size_t answers,
                                       std::string_view zone) {
  for (std::size_t i = 0; i < questions; i++) {
    // The 4 bytes after a question's name are its type and class.
    if (!in.name() || !in.skip(4)) return std::nullopt;
  }
  for (std::size_t i = 0; i < answers; i++) {
    auto owner = in.name();
    // Type, class, TTL and data length take 2 + 2 + 4 + 2 = 10 bytes, so the length stands at
    // offset 8.
    if (!owner || !in.has(10)) return std::nullopt;
    const std::size_t fixed = in.at();
    const std::uint16_t type = in.u16(fixed), klass = in.u16(fixed + 2), dataLength = in.u16(fixed + 8);
    in.skip(10);
    const std::size_t data = in.at();
    if (!in.has(dataLength)) return std::nullopt;
    // The owner is lower-cased because servers may answer in another case; the zone must come in
    // lower case and without a final dot to match.
    if (type == kTypeSOA && klass == kClassIN && support::toLowerASCII(*owner) == zone) {
      // The primary's name and the mailbox, then the serial.
      if (!in.name() || !in.name() || in.at() + 20 > data + dataLength) return std::nullopt;
      return in.u32(in.at());
    }
    in.skip(dataLength);
  }
  return std::nullopt;
}

}  // namespace

// Relies on the order of the enumerators: a new Reply placed between these two counts as not
// serving the zone.
bool servesNot(Reply reply) { return reply >= Reply::nxdomain && reply <= Reply::notAuthoritative; }

bool unanswered(Reply reply) { return reply == Reply::timedOut || reply == Reply::failed; }

std::string answerText(const SoaAnswer& answer) {
  switch (answer.reply) {
    case Reply::serial: return fmt::format("serial {}", answer.serial);
    case Reply::nxdomain: return "NXDOMAIN";
    case Reply::refused: return "REFUSED";
    case Reply::notauth: return "NOTAUTH";
    case Reply::servfail: return "SERVFAIL";
    case Reply::otherRcode: return fmt::format("rcode {}", answer.rcode);
    case Reply::noSoa: return "no SOA record";
    case Reply::notAuthoritative: return "not authoritative";
    case Reply::timedOut: return "timed out";
    case Reply::failed: return "no connection";
    case Reply::notAsked: return "not asked";
  }
  return "";
}

SoaAnswer readSoaResponse(const unsigned char* message, std::size_t length, std::string_view zone) {
  // The top bit of byte 2 marks a response; a query echoed back fails here.
  if (length < kHeaderSize || !(message[2] & 0x80)) return {Reply::failed};
  Reader in(message, length);
  const std::uint8_t rcode = message[3] & 0x0F;
  switch (rcode) {
    case 0: break;
    case 2: return {Reply::servfail};
    case 3: return {Reply::nxdomain};
    case 5: return {Reply::refused};
    case 9: return {Reply::notauth};
    default: return {Reply::otherRcode, 0, rcode};
  }
  // The authority bit is tested after the response code, so a refusal is reported as such even
  // without the bit.
  if (!(message[2] & 0x04)) return {Reply::notAuthoritative};
  // The question and answer counts are read at fixed offsets, which leaves the reading point where
  // it is.
  auto serial = soaSerial(in, in.u16(4), in.u16(6), zone);
  if (!serial) return {Reply::noSoa};
  return {Reply::serial, *serial};
}

}  // namespace vodarurer::propagation
