// Shell file-name pattern matching, against a plain reference: the pattern
// read into items first (a malformed one matches nothing), then matched by
// trying every way, '*' never crossing a "/". The input is a pattern and a
// name separated by a NUL byte. Also: a name matches itself with every
// special character escaped.
#include <optional>
#include <vector>

#include "fuzz_support.h"
#include "support/glob.h"
#include "support/utf8.h"

using namespace vodarurer;
using fuzz::shown;

namespace {

struct Range {
  char32_t lo, hi;
};
struct Item {
  enum Kind { literal, any, star, cls } kind;
  char byte = 0;  // literal
  bool negated = false;
  std::vector<Range> ranges;  // cls
};

Item item(Item::Kind kind, char byte = 0) {
  Item it;
  it.kind = kind;
  it.byte = byte;
  return it;
}

// One character of a class, escaped or not; '-' and ']' must be escaped.
std::optional<char32_t> classChar(std::string_view& p) {
  if (p.empty() || p.front() == '-' || p.front() == ']') return std::nullopt;
  if (p.front() == '\\') {
    p.remove_prefix(1);
    if (p.empty()) return std::nullopt;
  }
  auto [r, w] = support::decodeRune(p);
  p.remove_prefix(w);
  return r;
}

std::optional<std::vector<Item>> items(std::string_view p) {
  std::vector<Item> out;
  while (!p.empty()) {
    const char c = p.front();
    if (c == '*') {
      out.push_back(item(Item::star));
      p.remove_prefix(1);
    } else if (c == '?') {
      out.push_back(item(Item::any));
      p.remove_prefix(1);
    } else if (c == '\\') {
      if (p.size() < 2) return std::nullopt;
      out.push_back(item(Item::literal, p[1]));
      p.remove_prefix(2);
    } else if (c == '[') {
      p.remove_prefix(1);
      Item cls = item(Item::cls);
      if (!p.empty() && (p.front() == '^' || p.front() == '!')) {
        cls.negated = true;
        p.remove_prefix(1);
      }
      for (;;) {
        if (!p.empty() && p.front() == ']' && !cls.ranges.empty()) {
          p.remove_prefix(1);
          break;
        }
        auto lo = classChar(p);
        if (!lo) return std::nullopt;
        char32_t hi = *lo;
        if (!p.empty() && p.front() == '-') {
          p.remove_prefix(1);
          auto h = classChar(p);
          if (!h) return std::nullopt;
          hi = *h;
        }
        cls.ranges.push_back({*lo, hi});
      }
      out.push_back(std::move(cls));
    } else {
      out.push_back(item(Item::literal, c));
      p.remove_prefix(1);
    }
  }
  return out;
}

// Whether items[i..] match name[j..]; known[] remembers answers so that many
// stars stay cheap.
bool matches(const std::vector<Item>& its, std::size_t i, std::string_view name, std::size_t j,
             std::vector<signed char>& known) {
  signed char& memo = known[i * (name.size() + 1) + j];
  if (memo >= 0) return memo;
  bool result = false;
  if (i == its.size()) {
    result = j == name.size();
  } else {
    const Item& it = its[i];
    switch (it.kind) {
      case Item::literal:
        result = j < name.size() && name[j] == it.byte && matches(its, i + 1, name, j + 1, known);
        break;
      case Item::any:
        if (j < name.size() && name[j] != '/') {
          result = matches(its, i + 1, name, j + support::decodeRune(name.substr(j)).width, known);
        }
        break;
      case Item::cls:
        if (j < name.size()) {
          auto [r, w] = support::decodeRune(name.substr(j));
          bool in = false;
          for (const Range& range : it.ranges) in = in || (range.lo <= r && r <= range.hi);
          result = in != it.negated && matches(its, i + 1, name, j + w, known);
        }
        break;
      case Item::star:
        // Nothing more, or one more byte and the star again: each answer
        // then costs a constant, so long inputs stay fast.
        result = matches(its, i + 1, name, j, known) ||
                 (j < name.size() && name[j] != '/' && matches(its, i, name, j + 1, known));
        break;
    }
  }
  memo = result ? 1 : 0;
  return result;
}

bool reference(std::string_view pattern, std::string_view name) {
  auto its = items(pattern);
  if (!its) return false;
  std::vector<signed char> known((its->size() + 1) * (name.size() + 1), -1);
  return matches(*its, 0, name, 0, known);
}

std::string escaped(std::string_view name) {
  std::string out;
  for (char c : name) {
    if (c == '*' || c == '?' || c == '[' || c == ']' || c == '\\' || c == '-' || c == '^' || c == '!') {
      out.push_back('\\');
    }
    out.push_back(c);
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 1024) return -1;  // the reference works in the product of both lengths
  const auto parts = fuzz::splitParts(fuzz::asText(data, size), std::string_view("\0", 1));
  const std::string_view pattern = parts[0];
  const std::string_view name = parts.size() > 1 ? parts[1] : std::string_view();

  const bool got = support::globMatch(pattern, name);
  const bool want = reference(pattern, name);
  FUZZ_CHECK(got == want, "pattern " + shown(pattern) + " on " + shown(name) + ": got " + std::to_string(got) +
                              ", want " + std::to_string(want));
  FUZZ_CHECK(support::globValid(pattern) == items(pattern).has_value(), "validity of " + shown(pattern));
  FUZZ_CHECK(support::globMatch(escaped(name), name), shown(name) + " does not match itself escaped");
  return 0;
}
