#include "controller/zone_list.h"

#include <algorithm>
#include <array>
#include <streambuf>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "support/utf8.h"

namespace vodarurer::controller {

namespace {

constexpr std::size_t kFixedLimit = 2 << 20;
constexpr std::size_t kBytesPerZone = 512;
constexpr std::size_t kCeiling = std::size_t(512) << 20;

// Reads the reply from its stream a block at a time; counts lines as it
// passes over blanks (the only place a line feed may stand), so that an
// error can say where it is.
class Input {
 public:
  explicit Input(std::istream& in) : in_(*in.rdbuf()) {}

  int peek() {
    if (pos_ == end_ && !refill()) return kEnd;
    return static_cast<unsigned char>(block_[pos_]);
  }
  void advance() { pos_++; }
  // The bytes from here on, within the block read, up to the first that
  // `stops`; advances past them.
  template <typename Stops>
  std::string_view takeUntil(Stops stops) {
    if (pos_ == end_ && !refill()) return {};
    const std::size_t from = pos_;
    while (pos_ < end_ && !stops(static_cast<unsigned char>(block_[pos_]))) pos_++;
    return {block_.data() + from, pos_ - from};
  }
  void skipBlanks() {
    for (int c; (c = peek()) == ' ' || c == '\t' || c == '\n' || c == '\r'; advance()) {
      if (c == '\n') {
        line_++;
        lineStart_ = offset() + 1;
      }
    }
  }
  std::string where() const { return fmt::format("line {}, column {}", line_, offset() - lineStart_ + 1); }

  static constexpr int kEnd = -1;

 private:
  bool refill() {
    before_ += end_;
    pos_ = 0;
    end_ = std::size_t(std::max<std::streamsize>(in_.sgetn(block_.data(), std::streamsize(block_.size())), 0));
    return end_ > 0;
  }
  std::size_t offset() const { return before_ + pos_; }

  std::streambuf& in_;
  std::array<char, 64 * 1024> block_{};
  std::size_t pos_ = 0, end_ = 0, before_ = 0;
  std::size_t line_ = 1, lineStart_ = 0;
};

// A parse failure, with what was wrong; where is added as it is reported.
struct Refusal {
  std::string why;
};

// Reads the list as JSON (RFC 8259) without building it: the names of
// the entries' "zone" members go into the list, everything else is checked
// and passed over. A parser that builds every value, or hands each token
// to a callback as a string, costs more than the listing of a million zones.
class ZoneListReader {
 public:
  explicit ZoneListReader(std::istream& reply) : in_(reply) {}

  Result<support::NameList> read() {
    try {
      in_.skipBlanks();
      switch (in_.peek()) {
        case '[':
          readList();
          break;
        case 'n':
          literal("null");
          break;
        case '{': case '"': case 't': case 'f': case '-': case '0': case '1': case '2': case '3': case '4':
        case '5': case '6': case '7': case '8': case '9':
          return fail("decode reply: the zone list is not a JSON array");
        default:
          unexpected();
      }
      in_.skipBlanks();
      if (in_.peek() != Input::kEnd) throw Refusal{"more after the zone list"};
    } catch (const Refusal& refusal) {
      return fail(fmt::format("decode reply: {} at {}", refusal.why, in_.where()));
    } catch (const NotAnObject&) {
      return fail("decode reply: a zone list entry is not a JSON object");
    }
    return std::move(zones_);
  }

 private:
  struct NotAnObject {};

  [[noreturn]] void unexpected() {
    const int c = in_.peek();
    if (c == Input::kEnd) throw Refusal{"unexpected end of the reply"};
    throw Refusal{c >= 0x20 && c < 0x7f ? fmt::format("unexpected character '{}'", char(c))
                                        : fmt::format("unexpected byte 0x{:02x}", c)};
  }
  void expect(char c) {
    if (in_.peek() != static_cast<unsigned char>(c)) unexpected();
    in_.advance();
  }
  void literal(std::string_view word) {
    for (const char c : word) expect(c);
  }

  void readList() {
    expect('[');
    in_.skipBlanks();
    if (in_.peek() == ']') return in_.advance();
    for (;;) {
      in_.skipBlanks();
      switch (in_.peek()) {
        case '{':
          readEntry();
          break;
        case 'n':  // a null entry is passed over
          literal("null");
          break;
        case '[': case '"': case 't': case 'f': case '-': case '0': case '1': case '2': case '3': case '4':
        case '5': case '6': case '7': case '8': case '9':
          throw NotAnObject{};
        default:
          unexpected();
      }
      in_.skipBlanks();
      if (in_.peek() == ']') return in_.advance();
      expect(',');
    }
  }

  // One entry; its last "zone" member names the zone, when it is a string.
  void readEntry() {
    expect('{');
    bool haveZone = false;
    in_.skipBlanks();
    if (in_.peek() != '}') {
      for (;;) {
        in_.skipBlanks();
        readString(key_);
        in_.skipBlanks();
        expect(':');
        in_.skipBlanks();
        if (key_ == "zone") {
          haveZone = in_.peek() == '"';
          if (haveZone) {
            readString(zone_);
          } else {
            skipValue();
          }
        } else {
          skipValue();
        }
        in_.skipBlanks();
        if (in_.peek() == '}') break;
        expect(',');
      }
    }
    in_.advance();
    if (haveZone) zones_.push_back(zone_);
  }

  void readString(std::string& out) {
    out.clear();
    expect('"');
    for (;;) {
      out.append(in_.takeUntil([](unsigned char c) { return c == '"' || c == '\\' || c < 0x20; }));
      const int c = in_.peek();
      if (c == '"') return in_.advance();
      if (c == Input::kEnd) unexpected();
      if (c < 0x20) throw Refusal{"control character in a string"};
      // The rest of the string is in the next block.
      if (c != '\\') continue;
      in_.advance();
      readEscape(out);
    }
  }

  void readEscape(std::string& out) {
    const int c = in_.peek();
    switch (c) {
      case '"': case '\\': case '/': out.push_back(char(c)); break;
      case 'b': out.push_back('\b'); break;
      case 'f': out.push_back('\f'); break;
      case 'n': out.push_back('\n'); break;
      case 'r': out.push_back('\r'); break;
      case 't': out.push_back('\t'); break;
      case 'u': {
        in_.advance();
        char32_t rune = hexQuad();
        if (rune >= 0xDC00 && rune <= 0xDFFF) throw Refusal{"a lone low surrogate in a \\u escape"};
        if (rune >= 0xD800 && rune <= 0xDBFF) {
          literal("\\u");
          const char32_t low = hexQuad();
          if (low < 0xDC00 || low > 0xDFFF) throw Refusal{"a high surrogate without its low one in a \\u escape"};
          rune = 0x10000 + ((rune - 0xD800) << 10) + (low - 0xDC00);
        }
        support::appendRune(out, rune);
        return;
      }
      default:
        throw Refusal{"an invalid escape in a string"};
    }
    in_.advance();
  }

  char32_t hexQuad() {
    char32_t value = 0;
    for (int i = 0; i < 4; i++) {
      const int c = in_.peek();
      int digit;
      if (c >= '0' && c <= '9') digit = c - '0';
      else if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
      else if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
      else throw Refusal{"an invalid \\u escape"};
      value = value * 16 + char32_t(digit);
      in_.advance();
    }
    return value;
  }

  // Any value, nested ones included, checked and passed over.
  void skipValue() {
    std::vector<char> open;  // the containers the value is in: '{' or '['
    for (;;) {
      in_.skipBlanks();
      const int c = in_.peek();
      if (c == '{' || c == '[') {
        in_.advance();
        in_.skipBlanks();
        const char close = c == '{' ? '}' : ']';
        if (in_.peek() == close) {
          in_.advance();
        } else {
          open.push_back(char(c));
          if (c == '{') memberName();
          continue;
        }
      } else if (c == '"') {
        readString(scratch_);
      } else if (c == 't') {
        literal("true");
      } else if (c == 'f') {
        literal("false");
      } else if (c == 'n') {
        literal("null");
      } else if (c == '-' || (c >= '0' && c <= '9')) {
        number();
      } else {
        unexpected();
      }
      // After a value: the next member or item, or the end of containers.
      for (;;) {
        if (open.empty()) return;
        in_.skipBlanks();
        const char close = open.back() == '{' ? '}' : ']';
        if (in_.peek() == close) {
          in_.advance();
          open.pop_back();
          continue;
        }
        expect(',');
        if (open.back() == '{') memberName();
        break;
      }
    }
  }

  void memberName() {
    in_.skipBlanks();
    readString(scratch_);
    in_.skipBlanks();
    expect(':');
  }

  void number() {
    const auto digits = [&] {
      std::size_t n = 0;
      for (int c; (c = in_.peek()) >= '0' && c <= '9'; in_.advance()) n++;
      return n;
    };
    if (in_.peek() == '-') in_.advance();
    if (in_.peek() == '0') {
      in_.advance();
    } else if (digits() == 0) {
      unexpected();
    }
    if (in_.peek() == '.') {
      in_.advance();
      if (digits() == 0) unexpected();
    }
    if (in_.peek() == 'e' || in_.peek() == 'E') {
      in_.advance();
      if (in_.peek() == '+' || in_.peek() == '-') in_.advance();
      if (digits() == 0) unexpected();
    }
  }

  Input in_;
  support::NameList zones_;
  std::string key_, zone_, scratch_;
};

}  // namespace

std::size_t zoneListLimit(std::size_t knownZones) {
  std::size_t perZone = std::min(knownZones, kCeiling / kBytesPerZone) * kBytesPerZone;
  return std::min(kFixedLimit + perZone, kCeiling);
}

Result<support::NameList> decodeZoneList(std::istream& reply) { return ZoneListReader(reply).read(); }

}  // namespace vodarurer::controller
