/*
 * Reads, writes and classifies UTF-8 one character at a time, and builds repair, trimming and
 * lower-casing on that. The loops call decodeRune, act on the character and drop as many bytes as
 * its width says; the width is 0 only for empty input, so they always advance. Malformed input
 * shows as kRuneError with width 1, while a U+FFFD really present in the text has width 3, so both
 * parts of the result are needed to tell them apart. No state is kept between calls: a caller that
 * feeds appendRepairedUTF8 in pieces must itself hold the bytes not yet taken.
 */
#include "support/utf8.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace vodarurer::support {

DecodedRune decodeRune(std::string_view s) {
  if (s.empty()) return {kRuneError, 0};
  auto b = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  const unsigned char c0 = b(0);
  if (c0 < 0x80) return {c0, 1};
  auto cont = [&](std::size_t i) { return i < s.size() && (b(i) & 0xC0) == 0x80; };
  // Leads 0xC0 and 0xC1 are excluded because they could only spell values below 0x80, which take
  // one byte. C3 BC gives 3 << 6 | 0x3C = 0xFC.
  if (c0 >= 0xC2 && c0 <= 0xDF) {
    if (!cont(1)) return {kRuneError, 1};
    return {char32_t((c0 & 0x1F) << 6 | (b(1) & 0x3F)), 2};
  }
  if (c0 >= 0xE0 && c0 <= 0xEF) {
    if (!cont(1) || !cont(2)) return {kRuneError, 1};
    char32_t r = (c0 & 0x0F) << 12 | (b(1) & 0x3F) << 6 | (b(2) & 0x3F);
    // The lead alone does not rule out overlong forms or surrogates: E0 80 80 would come out as 0
    // and ED A0 80 as 0xD800.
    if (r < 0x800 || (r >= 0xD800 && r <= 0xDFFF)) return {kRuneError, 1};
    return {r, 3};
  }
  if (c0 >= 0xF0 && c0 <= 0xF4) {
    if (!cont(1) || !cont(2) || !cont(3)) return {kRuneError, 1};
    char32_t r = (c0 & 0x07) << 18 | (b(1) & 0x3F) << 12 | (b(2) & 0x3F) << 6 | (b(3) & 0x3F);
    // F0 can still begin an overlong form, and F4 can pass the last code point: F4 90 80 80 would
    // be 0x110000.
    if (r < 0x10000 || r > 0x10FFFF) return {kRuneError, 1};
    return {r, 4};
  }
  return {kRuneError, 1};
}

void appendRune(std::string& out, char32_t r) {
  // Values that UTF-8 cannot carry are replaced first, so the bytes appended here are well-formed
  // for any r.
  if (r > 0x10FFFF || (r >= 0xD800 && r <= 0xDFFF)) r = kRuneError;
  if (r < 0x80) {
    out.push_back(char(r));
  } else if (r < 0x800) {
    out.push_back(char(0xC0 | (r >> 6)));
    out.push_back(char(0x80 | (r & 0x3F)));
  } else if (r < 0x10000) {
    out.push_back(char(0xE0 | (r >> 12)));
    out.push_back(char(0x80 | ((r >> 6) & 0x3F)));
    out.push_back(char(0x80 | (r & 0x3F)));
  } else {
    out.push_back(char(0xF0 | (r >> 18)));
    out.push_back(char(0x80 | ((r >> 12) & 0x3F)));
    out.push_back(char(0x80 | ((r >> 6) & 0x3F)));
    out.push_back(char(0x80 | (r & 0x3F)));
  }
}

namespace {

// How many bytes the character that starts with lead takes; 0 when lead
// cannot start one.
std::size_t sequenceLength(unsigned char lead) {
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

// Expects a non-empty rest that decodeRune has rejected. E2 82 is cut off, with two of three bytes
// there and the second a continuation; E2 41 is broken, and no further input can mend it. A byte
// that cannot be a lead needs 0 bytes and so is never cut off.
bool isCutOff(std::string_view rest) {
  std::size_t need = sequenceLength(static_cast<unsigned char>(rest[0]));
  if (need <= rest.size()) return false;
  for (std::size_t i = 1; i < rest.size(); i++) {
    if ((static_cast<unsigned char>(rest[i]) & 0xC0) != 0x80) return false;
  }
  return true;
}

}  // namespace

std::size_t appendRepairedUTF8(std::string& out, std::string_view in, bool atEnd) {
  std::size_t i = 0;
  while (i < in.size()) {
    // ASCII runs, the bulk of any reply, are copied whole.
    std::size_t run = i;
    for (std::uint64_t word; run + sizeof word <= in.size(); run += sizeof word) {
      std::memcpy(&word, in.data() + run, sizeof word);
      // The mask tests the top bit of all eight bytes at once, whatever the byte order; the byte
      // loop below then finds the exact place.
      if (word & 0x8080808080808080ull) break;
    }
    while (run < in.size() && static_cast<unsigned char>(in[run]) < 0x80) run++;
    out.append(in.data() + i, run - i);
    i = run;
    if (i == in.size()) break;
    std::string_view rest = in.substr(i);
    auto [r, w] = decodeRune(rest);
    // Stopping before i moves leaves the unfinished character, at most three bytes, out of the
    // returned count. The caller must put those bytes in front of the next input.
    if (r == kRuneError && w == 1 && !atEnd && isCutOff(rest)) break;
    if (r == kRuneError && w == 1) {
      appendRune(out, kRuneError);
    } else {
      // The original bytes are copied, including those of a genuine U+FFFD, which arrives with
      // width 3.
      out.append(rest.data(), w);
    }
    // After a bad byte only that byte is skipped, so E2 82 41 becomes two U+FFFD followed by A.
    i += w;
  }
  return i;
}

bool isUnicodeSpace(char32_t r) {
  switch (r) {
    case '\t': case '\n': case '\v': case '\f': case '\r': case ' ':
    case 0x85: case 0xA0: case 0x1680: case 0x2028: case 0x2029:
    case 0x202F: case 0x205F: case 0x3000:
      return true;
    default:
      return r >= 0x2000 && r <= 0x200A;
  }
}

namespace {
// Every stride-th character from first to last maps to itself plus delta; those between are not
// part of the run. The stride divides in toLowerRune and must not be 0.
struct LowerRun {
  std::uint32_t first, last, stride;
  std::int32_t delta;
};
// Must be sorted by first, with no overlaps, since toLowerRune searches it by halves and looks at
// one run only.
constexpr LowerRun kLowerRuns[] = {
#include "support/lowercase_table.inc"
};
}  // namespace

char32_t toLowerRune(char32_t r) {
  if (r < 0x80) return (r >= 'A' && r <= 'Z') ? r + 32 : r;
  // Finds the first run that begins after r, so the run before it is the only one that can hold r.
  auto it = std::upper_bound(std::begin(kLowerRuns), std::end(kLowerRuns), std::uint32_t(r),
                             [](std::uint32_t v, const LowerRun& run) { return v < run.first; });
  if (it == std::begin(kLowerRuns)) return r;
  const LowerRun& run = *std::prev(it);
  // With first 0x100 and stride 2, 0x102 is mapped, but 0x101 is at offset 1 and stays as it is.
  if (r > run.last || (r - run.first) % run.stride != 0) return r;
  return char32_t(std::int64_t(r) + run.delta);
}

std::string toLowerUnicode(std::string_view s) {
  std::string out;
  // Only a first guess at the size: an invalid byte grows to the three bytes of U+FFFD.
  out.reserve(s.size());
  // ASCII text, the common case, maps byte by byte.
  std::size_t ascii = 0;
  while (ascii < s.size() && static_cast<unsigned char>(s[ascii]) < 0x80) ascii++;
  for (std::size_t i = 0; i < ascii; i++) out.push_back(s[i] >= 'A' && s[i] <= 'Z' ? char(s[i] + ('a' - 'A')) : s[i]);
  s.remove_prefix(ascii);
  while (!s.empty()) {
    auto [r, w] = decodeRune(s);
    appendRune(out, toLowerRune(r));
    s.remove_prefix(w);
  }
  return out;
}

namespace {
bool isAsciiSpace(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
}  // namespace

// The result points into the caller's text and is valid only as long as that text is.
std::string_view trimUnicodeSpace(std::string_view s) {
  // Most text is ASCII at its ends; decode only where it is not.
  while (!s.empty() && static_cast<unsigned char>(s.front()) < 0x80 && isAsciiSpace(s.front())) s.remove_prefix(1);
  while (!s.empty() && static_cast<unsigned char>(s.back()) < 0x80 && isAsciiSpace(s.back())) s.remove_suffix(1);
  // With ASCII at both ends, the loops above have already removed all there is to trim.
  if (s.empty() || (static_cast<unsigned char>(s.front()) < 0x80 && static_cast<unsigned char>(s.back()) < 0x80)) {
    return s;
  }
  while (!s.empty()) {
    auto [r, w] = decodeRune(s);
    if (!isUnicodeSpace(r)) break;
    s.remove_prefix(w);
  }
  while (!s.empty()) {
    // Step back to the start of the last character.
    std::size_t start = s.size() - 1;
    while (start > 0 && s.size() - start < 4 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
    auto [r, w] = decodeRune(s.substr(start));
    // The character must end exactly where the text ends. For a, C2, A0 the step back finds C2
    // with width 2, and the blank is removed. For a, A0 it reaches the a, whose width 1 falls
    // short, so the stray byte counts as an error and stops the trimming.
    if (start + w != s.size()) {  // not a well-formed final character
      r = kRuneError;
      start = s.size() - 1;
    }
    if (!isUnicodeSpace(r)) break;
    s.remove_suffix(s.size() - start);
  }
  return s;
}

bool isPrintRune(char32_t r) {
  // Leaves out the no-break space 0xA0 and the soft hyphen 0xAD. Above this range the test works
  // by exclusion: what no check below rejects is printable.
  if (r < 0x100) return (r >= 0x20 && r <= 0x7E) || (r >= 0xA1 && r != 0xAD);
  if (isUnicodeSpace(r)) return false;
  if (r >= 0xD800 && r <= 0xDFFF) return false;                      // surrogates
  if ((r >= 0xE000 && r <= 0xF8FF) || r >= 0xF0000) return false;   // private use
  // Matches the last two code points of each plane, such as 0xFFFE and 0x1FFFF.
  if ((r & 0xFFFE) == 0xFFFE) return false;                          // non-characters
  if (r >= 0xFDD0 && r <= 0xFDEF) return false;
  // Format characters.
  if ((r >= 0x600 && r <= 0x605) || r == 0x61C || r == 0x6DD || r == 0x70F || r == 0x180E ||
      (r >= 0x200B && r <= 0x200F) || (r >= 0x202A && r <= 0x202E) || (r >= 0x2060 && r <= 0x206F) ||
      r == 0xFEFF || (r >= 0xFFF9 && r <= 0xFFFB) || r == 0x110BD || (r >= 0x1D173 && r <= 0x1D17A) ||
      (r >= 0xE0001 && r <= 0xE007F))
    return false;
  return r <= 0x10FFFF;
}

std::string trimmed(std::string_view s) { return std::string(trimUnicodeSpace(s)); }

std::string toUpperASCII(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    // Bytes of multi-byte characters lie outside a to z whether char is signed or not, so UTF-8
    // text stays intact.
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
  }
  return out;
}

std::string toLowerASCII(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  }
  return out;
}

// Trimming comes first so that a dot followed by blanks is still found at the end: "Example.ORG. "
// becomes "example.org". Only one dot goes, so "a.." becomes "a." and "." becomes empty.
std::string foldedName(std::string_view s) {
  std::string out = toLowerUnicode(trimUnicodeSpace(s));
  if (out.ends_with('.')) out.pop_back();
  return out;
}

}  // namespace vodarurer::support
