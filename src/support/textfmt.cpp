#include "support/textfmt.h"

#include <cstdint>
#include <ctime>

#include "support/utf8.h"

namespace vodarurer::support {

namespace {

std::string formatTime(const std::tm& tm, const char* strftimeFormat) {
  char buf[64];
  std::size_t n = std::strftime(buf, sizeof buf, strftimeFormat, &tm);
  return std::string(buf, n);
}

// Escapes what is not printable; with a quote character, that character and
// the backslash too. Without one (quoteChar 0) printable text, quotes and
// backslashes included, stays byte for byte.
void appendEscaped(std::string& out, char32_t r, char quoteChar) {
  static const char* hex = "0123456789abcdef";
  if (quoteChar != 0 && (r == char32_t(quoteChar) || r == '\\')) {
    out.push_back('\\');
    out.push_back(char(r));
    return;
  }
  if (isPrintRune(r)) {
    appendRune(out, r);
    return;
  }
  switch (r) {
    case '\a': out += "\\a"; return;
    case '\b': out += "\\b"; return;
    case '\f': out += "\\f"; return;
    case '\n': out += "\\n"; return;
    case '\r': out += "\\r"; return;
    case '\t': out += "\\t"; return;
    case '\v': out += "\\v"; return;
    default: break;
  }
  if (r < ' ' || r == 0x7F) {
    out += "\\x";
    out.push_back(hex[(r >> 4) & 0xF]);
    out.push_back(hex[r & 0xF]);
  } else if (r < 0x10000) {
    out += "\\u";
    for (int shift = 12; shift >= 0; shift -= 4) out.push_back(hex[(r >> shift) & 0xF]);
  } else {
    out += "\\U";
    for (int shift = 28; shift >= 0; shift -= 4) out.push_back(hex[(r >> shift) & 0xF]);
  }
}

// Writes the fraction of v / 10^prec into the tail of buf (without trailing
// zeros, and without the point when the fraction is zero); returns the new
// start and v / 10^prec.
std::pair<int, std::uint64_t> fmtFrac(char* buf, int w, std::uint64_t v, int prec) {
  bool print = false;
  for (int i = 0; i < prec; i++) {
    int digit = int(v % 10);
    print = print || digit != 0;
    if (print) buf[--w] = char('0' + digit);
    v /= 10;
  }
  if (print) buf[--w] = '.';
  return {w, v};
}

int fmtInt(char* buf, int w, std::uint64_t v) {
  if (v == 0) {
    buf[--w] = '0';
    return w;
  }
  while (v > 0) {
    buf[--w] = char('0' + v % 10);
    v /= 10;
  }
  return w;
}

// Every byte of the text escaped as quote() escapes it (quoteChar 0: no
// quotes), the output kept within the limit: the text is cut before the
// first character that would not fit whole (the closing quote included),
// and the marker says how many bytes of it were left out.
std::string escaped(std::string_view s, char quoteChar, std::size_t limit) {
  std::string out;
  if (quoteChar != 0) out.push_back(quoteChar);
  const std::size_t closing = quoteChar != 0 ? 1 : 0;
  std::string one;
  while (!s.empty()) {
    auto [r, w] = decodeRune(s);
    one.clear();
    if (r == kRuneError && w == 1) {
      static const char* hex = "0123456789abcdef";
      unsigned char c = static_cast<unsigned char>(s[0]);
      one += "\\x";
      one.push_back(hex[c >> 4]);
      one.push_back(hex[c & 0xF]);
    } else {
      appendEscaped(one, r, quoteChar);
    }
    if (limit - closing < out.size() + one.size()) break;
    out += one;
    s.remove_prefix(w);
  }
  if (quoteChar != 0) out.push_back(quoteChar);
  if (!s.empty()) out += fmt::format("…[{} more bytes]", s.size());
  return out;
}

}  // namespace

std::string quote(std::string_view s) { return escaped(s, '"', std::string::npos); }

std::string logText(std::string_view text) { return escaped(text, 0, kLogTextLimit); }

std::string logQuoted(std::string_view text) { return escaped(text, '"', kLogTextLimit); }

std::string quoteRune(char32_t r) {
  std::string out = "'";
  appendEscaped(out, r, '\'');
  out.push_back('\'');
  return out;
}

std::string formatList(const std::vector<std::string>& items) { return "[" + join(items, " ") + "]"; }

std::string join(const std::vector<std::string>& items, std::string_view separator) {
  std::string out;
  for (std::size_t i = 0; i < items.size(); i++) {
    if (i) out += separator;
    out += items[i];
  }
  return out;
}

std::string formatDuration(std::chrono::nanoseconds d) {
  char buf[32];
  int w = sizeof buf;
  const bool neg = d.count() < 0;
  std::uint64_t u = neg ? std::uint64_t(0) - std::uint64_t(d.count()) : std::uint64_t(d.count());
  constexpr std::uint64_t kMicro = 1000, kMilli = 1000 * kMicro, kSecond = 1000 * kMilli;
  if (u < kSecond) {
    int prec = 0;
    buf[--w] = 's';
    if (u == 0) return "0s";
    if (u < kMicro) {
      buf[--w] = 'n';
    } else if (u < kMilli) {
      prec = 3;
      buf[--w] = '\xB5';  // U+00B5 MICRO SIGN in UTF-8
      buf[--w] = '\xC2';
    } else {
      prec = 6;
      buf[--w] = 'm';
    }
    std::tie(w, u) = fmtFrac(buf, w, u, prec);
    w = fmtInt(buf, w, u);
  } else {
    buf[--w] = 's';
    std::tie(w, u) = fmtFrac(buf, w, u, 9);
    w = fmtInt(buf, w, u % 60);
    u /= 60;
    if (u > 0) {
      buf[--w] = 'm';
      w = fmtInt(buf, w, u % 60);
      u /= 60;
      if (u > 0) {
        buf[--w] = 'h';
        w = fmtInt(buf, w, u);
      }
    }
  }
  if (neg) buf[--w] = '-';
  return std::string(buf + w, sizeof buf - w);
}

std::string formatLocal(std::time_t when, const char* strftimeFormat) {
  std::tm tm{};
  ::localtime_r(&when, &tm);
  return formatTime(tm, strftimeFormat);
}

std::string formatUTC(std::chrono::system_clock::time_point when, const char* strftimeFormat) {
  const std::time_t secs = std::chrono::system_clock::to_time_t(when);
  std::tm tm{};
  ::gmtime_r(&secs, &tm);
  return formatTime(tm, strftimeFormat);
}

std::string octal(unsigned value, int width) {
  return fmt::format("{:0{}o}", value, width);
}

std::string padRight(std::string_view s, std::size_t width) {
  std::size_t characters = 0;
  for (std::string_view rest = s; !rest.empty() && characters < width; characters++) {
    rest.remove_prefix(decodeRune(rest).width);
  }
  std::string out(s);
  out.append(width - characters, ' ');
  return out;
}

}  // namespace vodarurer::support
