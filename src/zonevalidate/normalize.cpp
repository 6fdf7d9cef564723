#include "zonevalidate/normalize.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <optional>
#include <vector>

#include <fmt/format.h>

#include "support/textfmt.h"
#include "support/utf8.h"

namespace vodarurer::zonevalidate {

namespace {

constexpr std::size_t kMaxName = 253;
constexpr std::size_t kMaxLabel = 63;

bool isLatin1Control(char32_t r) { return r <= 0x1F || (r >= 0x7F && r <= 0x9F); }

bool isLabelChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

Status checkLabel(std::string_view label, bool first, bool only) {
  if (label.empty()) return fail("zone contains empty label");
  if (label.size() > kMaxLabel) {
    return fail(fmt::format("zone label {} exceeds 63 characters ({})", support::quote(label), label.size()));
  }
  if (label == "*") {
    if (!first) return fail(fmt::format("wildcard label {} is only allowed as the leftmost label", support::quote(label)));
    if (only) return fail(fmt::format("wildcard label {} requires a parent domain", support::quote(label)));
    return {};
  }
  if (label.front() == '-' || label.back() == '-') return fail("zone label starts or ends with hyphen");
  while (!label.empty()) {
    if (isLabelChar(label.front())) {
      label.remove_prefix(1);
      continue;
    }
    auto [r, w] = support::decodeRune(label);
    return fail(fmt::format("zone contains invalid character {}", support::quoteRune(r)));
  }
  return {};
}

// Lower case, appended to out, except for the few letters outside ASCII
// whose lower case is in it (dotted capital I, Kelvin sign): lowered, they
// would pass as another zone's name; kept, the character check refuses them.
void appendLowered(std::string_view zone, std::string& out) {
  if (std::all_of(zone.begin(), zone.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
    for (const char c : zone) out.push_back(c >= 'A' && c <= 'Z' ? char(c + ('a' - 'A')) : c);
    return;
  }
  while (!zone.empty()) {
    const char c = zone.front();
    if (static_cast<unsigned char>(c) < 0x80) {
      out.push_back(c >= 'A' && c <= 'Z' ? char(c + ('a' - 'A')) : c);
      zone.remove_prefix(1);
      continue;
    }
    auto [r, w] = support::decodeRune(zone);
    char32_t lower = support::toLowerRune(r);
    support::appendRune(out, r >= 0x80 && lower < 0x80 ? r : lower);
    zone.remove_prefix(w);
  }
}

}  // namespace

// Lower case letters, digits, hyphens and underscores in labels of 1 to 63
// bytes that neither start nor end with a hyphen, 253 bytes at most, no
// trailing dot: told in one pass. Anything else takes Normalize's long way,
// which also words what is wrong.
bool IsCanonical(std::string_view zone) {
  static constexpr auto kLabelByte = [] {
    std::array<bool, 256> table{};
    for (unsigned char c = 'a'; c <= 'z'; c++) table[c] = true;
    for (unsigned char c = '0'; c <= '9'; c++) table[c] = true;
    table['-'] = table['_'] = true;
    return table;
  }();
  if (zone.size() > kMaxName) return false;
  std::size_t labelStart = 0;
  for (std::size_t i = 0; i <= zone.size(); i++) {
    if (i < zone.size() && kLabelByte[static_cast<unsigned char>(zone[i])]) continue;
    if (i < zone.size() && zone[i] != '.') return false;
    const std::size_t length = i - labelStart;
    if (length == 0 || length > kMaxLabel || zone[labelStart] == '-' || zone[i - 1] == '-') return false;
    labelStart = i + 1;
  }
  return true;
}

Status AppendNormalized(std::string_view zone, std::string& out) {
  if (zone.empty()) return fail("zone is empty");
  if (IsCanonical(zone)) {
    out.append(zone);
    return {};
  }
  // Names as zone files and listings write them pass the character checks
  // below at a glance; a hundred thousand are normalised every tick.
  const bool plain = std::all_of(zone.begin(), zone.end(), [](char c) {
    return c > ' ' && c < 0x7f && c != '/' && c != '\\' && c != '"' && c != '\'';
  });
  if (!plain) {
    if (support::trimUnicodeSpace(zone).size() != zone.size()) {
      return fail("zone contains leading or trailing whitespace");
    }
    if (zone.find_first_of("/\\") != std::string_view::npos) return fail("zone contains path separator");
    if (zone.find_first_of("\"'") != std::string_view::npos) return fail("zone contains quote");
    for (std::string_view rest = zone; !rest.empty();) {
      auto [r, w] = support::decodeRune(rest);
      if (support::isUnicodeSpace(r)) return fail("zone contains whitespace");
      if (isLatin1Control(r)) return fail("zone contains control character");
      rest.remove_prefix(w);
    }
  }

  const std::size_t start = out.size();
  appendLowered(zone, out);
  if (out.back() == '.') out.pop_back();
  const std::string_view name = std::string_view(out).substr(start);
  const auto refuse = [&](std::string why) -> Status {
    out.resize(start);
    return fail(std::move(why));
  };
  if (name.empty()) return refuse("zone is empty");
  if (name.size() > kMaxName) return refuse("zone exceeds 253 characters");

  std::size_t from = 0;
  bool first = true;
  for (;;) {
    const std::size_t dot = name.find('.', from);
    const std::string_view label = name.substr(from, dot == std::string_view::npos ? std::string_view::npos : dot - from);
    if (auto st = checkLabel(label, first, first && dot == std::string_view::npos); !st) {
      out.resize(start);
      return st;
    }
    if (dot == std::string_view::npos) break;
    from = dot + 1;
    first = false;
  }
  return {};
}

Result<std::string> Normalize(std::string_view zone) {
  std::string name;
  if (auto st = AppendNormalized(zone, name); !st) return std::unexpected(st.error());
  return name;
}

namespace {

// The labels of a name in presentation form, each in lower case; nothing
// for a name named would not read (an empty label, a bad escape).
std::optional<std::vector<std::string>> wireLabels(std::string_view name) {
  std::vector<std::string> labels(1);
  for (std::size_t i = 0; i < name.size(); i++) {
    char c = name[i];
    if (c == '.') {
      if (labels.back().empty()) return name == "." ? std::optional(std::vector<std::string>{}) : std::nullopt;
      if (i + 1 == name.size()) return labels;
      labels.emplace_back();
      continue;
    }
    if (c == '\\') {
      if (++i == name.size()) return std::nullopt;
      if (std::isdigit(static_cast<unsigned char>(name[i]))) {
        if (i + 2 >= name.size() || !std::isdigit(static_cast<unsigned char>(name[i + 1])) ||
            !std::isdigit(static_cast<unsigned char>(name[i + 2]))) {
          return std::nullopt;
        }
        const int value = (name[i] - '0') * 100 + (name[i + 1] - '0') * 10 + (name[i + 2] - '0');
        if (value > 255) return std::nullopt;
        c = char(value);
        i += 2;
      } else {
        c = name[i];
      }
    }
    labels.back() += (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
  }
  if (labels.back().empty()) return name.empty() ? std::nullopt : std::optional(labels);
  return labels;
}

}  // namespace

bool sameZone(std::string_view written, std::string_view canonical) {
  const auto mine = wireLabels(written);
  return mine && mine == wireLabels(canonical);
}

}  // namespace vodarurer::zonevalidate
