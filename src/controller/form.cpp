/*
 * Builds the whole body in one pass, escaping names and values by the same rule, so that a "&" or
 * "=" inside either can't be taken for a separator.
 */
#include "controller/form.h"

namespace vodarurer::controller {

namespace {

void appendEscaped(std::string& out, std::string_view s) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (char ch : s) {
    // Unsigned, so that a byte from 0x80 up still gives two indexes of 0 to 15: 0xC3 becomes
    // "%C3".
    auto c = static_cast<unsigned char>(ch);
    bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                      c == '_' || c == '.' || c == '~';
    if (unreserved) {
      out.push_back(ch);
    } else if (c == ' ') {
      out.push_back('+');
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 0xF]);
    }
  }
}

}  // namespace

std::string encodeForm(const Form& form) {
  std::string out;
  for (const auto& [name, value] : form) {
    // Even an empty name and value leave "=" behind, so only the first pair finds the output
    // empty.
    if (!out.empty()) out.push_back('&');
    appendEscaped(out, name);
    out.push_back('=');
    appendEscaped(out, value);
  }
  return out;
}

}  // namespace vodarurer::controller
