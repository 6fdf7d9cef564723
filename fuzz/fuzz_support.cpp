/*
 * Cuts an input into views of its own bytes, valid only as long as those bytes, and ends the run
 * with a printable message when a property fails.
 */
#include "fuzz_support.h"

#include <cstdio>
#include <cstdlib>

namespace vodarurer::fuzz {

void failed(const char* file, int line, const std::string& what) {
  std::fprintf(stderr, "%s:%d: property violated: ", file, line);
  // Written by length, as a NUL byte in the message would end a %s early.
  std::fwrite(what.data(), 1, what.size(), stderr);
  std::fputc('\n', stderr);
  std::fflush(stderr);
  std::abort();
}

std::vector<std::string_view> splitParts(std::string_view input, std::string_view separator) {
  std::vector<std::string_view> parts;
  // An empty separator would match at 0 forever; "a,,b" cut at "," gives "a", "" and "b".
  for (;;) {
    std::size_t at = input.find(separator);
    if (at == std::string_view::npos) break;
    parts.push_back(input.substr(0, at));
    input.remove_prefix(at + separator.size());
  }
  parts.push_back(input);
  return parts;
}

std::string_view takeLine(std::string_view& input) {
  std::size_t end = input.find('\n');
  std::string_view line = input.substr(0, end);
  // Without a line feed, end + 1 would wrap to 0 and consume nothing.
  input.remove_prefix(end == std::string_view::npos ? input.size() : end + 1);
  return line;
}

std::string shown(std::string_view text) {
  std::string out = "\"";
  // Unsigned, so byte 0xff prints as \xff, not sign-extended.
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out.push_back('\\');
      out.push_back(char(c));
    } else if (c >= 0x20 && c < 0x7f) {
      out.push_back(char(c));
    } else {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02x", c);
      out += buf;
    }
  }
  return out + "\"";
}

}  // namespace vodarurer::fuzz
