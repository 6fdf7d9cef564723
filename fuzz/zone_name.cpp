// Zone-name normalisation: every input ends in a canonical name or in one of
// the fixed messages; a canonical name is its own normal form, and the
// trailing dot and letter case of the input make no difference.
#include <array>

#include "fuzz_support.h"
#include "zonevalidate/normalize.h"

using namespace vodarurer;
using fuzz::shown;

namespace {

// Fixed messages must match whole. Those that quote the input are matched by their constant parts
// alone, so the label or character in them may be anything.
bool knownMessage(const std::string& m) {
  static const std::array<std::string_view, 8> exact = {
      "zone is empty",           "zone contains leading or trailing whitespace",
      "zone contains path separator", "zone contains quote",
      "zone contains whitespace",     "zone contains control character",
      "zone exceeds 253 characters",  "zone contains empty label",
  };
  for (auto e : exact) {
    if (m == e) return true;
  }
  return m == "zone label starts or ends with hyphen" ||
         (m.starts_with("zone label \"") && m.find("\" exceeds 63 characters (") != std::string::npos) ||
         m == "wildcard label \"*\" is only allowed as the leftmost label" ||
         m == "wildcard label \"*\" requires a parent domain" ||
         (m.starts_with("zone contains invalid character '") && m.ends_with("'"));
}

// Works on the ASCII range by hand, so the locale plays no part and digits, dots and other bytes
// stay as they are.
std::string asciiUpper(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input = fuzz::asText(data, size);
  const auto result = zonevalidate::Normalize(input);
  // A refusal ends the run once its message is recognised; the checks below hold for accepted
  // names only.
  if (!result) {
    FUZZ_CHECK(knownMessage(result.error().message()), "unknown message " + shown(result.error().message()));
    return 0;
  }
  const std::string& name = *result;
  FUZZ_CHECK(!name.empty() && name.size() <= 253 && name.back() != '.', "bad shape " + shown(name));
  for (std::size_t i = 0; i < name.size(); i++) {
    const char c = name[i];
    // The asterisk passes at index 0 alone: "*.example.org" is in the set, "a.*.org" is not.
    const bool allowed = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '.' ||
                         (c == '*' && i == 0);
    FUZZ_CHECK(allowed, "character outside the canonical set in " + shown(name));
  }
  // Only ASCII passes, so the canonical name is the input lowered, less one dot.
  std::string lowered(input);
  for (char& c : lowered) {
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  }
  // One dot at most comes off: "Example.ORG." has to give "example.org".
  if (lowered.back() == '.') lowered.pop_back();
  FUZZ_CHECK(name == lowered, shown(input) + " gave " + shown(name));

  const auto again = zonevalidate::Normalize(name);
  FUZZ_CHECK(again && *again == name, "not idempotent for " + shown(name));
  // The unchanged input is uppercased, not the result, so a trailing dot and mixed case are tried
  // together.
  const auto upper = zonevalidate::Normalize(asciiUpper(input));
  FUZZ_CHECK(upper && *upper == name, "letter case changes the result for " + shown(input));
  // An input that already ends in a dot is left out, since after a second one the name less one
  // dot would still end in a dot, which the shape check refuses. A name of 253 characters becomes
  // 254 here and must still be accepted, so the added dot may not count towards the limit.
  if (input.back() != '.') {
    const auto dotted = zonevalidate::Normalize(std::string(input) + ".");
    FUZZ_CHECK(dotted && *dotted == name, "a trailing dot changes the result for " + shown(input));
  }
  return 0;
}
