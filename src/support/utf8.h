#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vodarurer::support {

inline constexpr char32_t kRuneError = 0xFFFD;

// Decodes the character at the start of s. An invalid or truncated sequence
// decodes to kRuneError with width 1, so that every byte of any input is
// consumed exactly once.
struct DecodedRune {
  char32_t rune;
  std::size_t width;
};
DecodedRune decodeRune(std::string_view s);

void appendRune(std::string& out, char32_t r);

// Unicode white space (the White_Space property, as trimming uses it).
bool isUnicodeSpace(char32_t r);

// Simple (one-to-one) Unicode lower-case mapping.
char32_t toLowerRune(char32_t r);

// Appends in to out with every byte that does not begin a well-formed
// character replaced by U+FFFD, as a lenient decoder reads text. Unless
// atEnd, a character cut off by the end of in is left for the next call,
// when more input has arrived. Returns how many bytes of in were taken.
std::size_t appendRepairedUTF8(std::string& out, std::string_view in, bool atEnd);

// Lower-cases every character; invalid bytes become U+FFFD.
std::string toLowerUnicode(std::string_view s);

// Removes leading and trailing Unicode white space.
std::string_view trimUnicodeSpace(std::string_view s);
// The same, as a string of its own.
std::string trimmed(std::string_view s);

// Upper- or lower-cases the ASCII letters only; every other byte stays.
std::string toUpperASCII(std::string_view s);
std::string toLowerASCII(std::string_view s);

// A name as lists of names compare it: trimmed, lower-cased, one trailing
// "." removed.
std::string foldedName(std::string_view s);

// Whether the character is printable in the sense of quoted output: letters,
// marks, numbers, punctuation, symbols and the ASCII space.
bool isPrintRune(char32_t r);

}  // namespace vodarurer::support
