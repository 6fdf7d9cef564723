#include "controller/redaction.h"

#include <algorithm>
#include <optional>
#include <vector>

namespace vodarurer::controller {

namespace {

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The value of `digits` hexadecimal digits at `at`, or -1.
int hexAt(std::string_view text, std::size_t at, std::size_t digits) {
  if (at + digits > text.size()) return -1;
  int value = 0;
  for (std::size_t i = 0; i < digits; i++) {
    const int d = hexValue(text[at + i]);
    if (d < 0) return -1;
    value = value * 16 + d;
  }
  return value;
}

// Where each form of the byte that stands at `at` ends; none when no form
// of it stands there.
void formsAt(std::string_view text, std::size_t at, unsigned char c, std::vector<std::size_t>& ends) {
  if (at >= text.size()) return;
  if (static_cast<unsigned char>(text[at]) == c) ends.push_back(at + 1);
  if (text[at] == '%' && hexAt(text, at + 1, 2) == c) ends.push_back(at + 3);
  if (text[at] == '+' && c == ' ') ends.push_back(at + 1);
  if (text[at] != '\\' || at + 1 >= text.size()) return;
  const char escaped = text[at + 1];
  if ((c == '/' || c == '"' || c == '\\') && escaped == char(c)) ends.push_back(at + 2);
  if (escaped == 'u' && c < 0x80 && hexAt(text, at + 2, 4) == c) ends.push_back(at + 6);
}

// Where a form of the whole token that starts at `at` ends, the longest
// when several do; none when it does not stand there.
std::optional<std::size_t> tokenAt(std::string_view text, std::size_t at, std::string_view token) {
  // Every place in the text a form of the token's first bytes can end at:
  // few, since most forms begin differently.
  std::vector<std::size_t> reached = {at}, next;
  for (const char c : token) {
    next.clear();
    for (const std::size_t from : reached) formsAt(text, from, static_cast<unsigned char>(c), next);
    if (next.empty()) return std::nullopt;
    std::sort(next.begin(), next.end());
    next.erase(std::unique(next.begin(), next.end()), next.end());
    std::swap(reached, next);
  }
  return reached.back();
}

}  // namespace

std::string withoutToken(std::string_view text, std::string_view token) {
  if (token.empty()) return std::string(text);
  std::string out;
  out.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    if (const auto end = tokenAt(text, at, token)) {
      out += kTokenInstead;
      at = *end;
    } else {
      out.push_back(text[at++]);
    }
  }
  return out;
}

}  // namespace vodarurer::controller
