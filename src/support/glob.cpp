#include "support/glob.h"

#include <glob.h>
#include <sys/stat.h>

#include <algorithm>

#include "support/utf8.h"

namespace vodarurer::support {

namespace {

enum class Outcome { match, noMatch, bad };

// Reads one (possibly escaped) character of a class at the front of s.
bool takeClassChar(std::string_view& s, char32_t& out) {
  if (s.empty() || s.front() == '-' || s.front() == ']') return false;
  if (s.front() == '\\') {
    s.remove_prefix(1);
    if (s.empty()) return false;
  }
  auto [r, w] = decodeRune(s);
  if (w == 0) return false;
  out = r;
  s.remove_prefix(w);
  return true;
}

// Matches a class "[...]" at the front of pattern against r. On return the
// pattern has moved past the class.
Outcome matchClass(std::string_view& pattern, char32_t r) {
  pattern.remove_prefix(1);  // '['
  bool negated = false;
  if (!pattern.empty() && (pattern.front() == '^' || pattern.front() == '!')) {
    negated = true;
    pattern.remove_prefix(1);
  }
  bool matched = false;
  int ranges = 0;
  for (;;) {
    if (!pattern.empty() && pattern.front() == ']' && ranges > 0) {
      pattern.remove_prefix(1);
      break;
    }
    char32_t lo = 0, hi = 0;
    if (!takeClassChar(pattern, lo)) return Outcome::bad;
    hi = lo;
    if (!pattern.empty() && pattern.front() == '-') {
      pattern.remove_prefix(1);
      if (!takeClassChar(pattern, hi)) return Outcome::bad;
    }
    if (lo <= r && r <= hi) matched = true;
    ranges++;
  }
  return matched != negated ? Outcome::match : Outcome::noMatch;
}

// Matches a star-free chunk at the front of name; returns the rest of name.
Outcome matchChunk(std::string_view chunk, std::string_view name, std::string_view& rest) {
  bool failed = false;
  while (!chunk.empty()) {
    if (!failed && name.empty()) failed = true;
    switch (chunk.front()) {
      case '[': {
        char32_t r = 0;
        if (!failed) {
          auto d = decodeRune(name);
          r = d.rune;
          name.remove_prefix(d.width);
        }
        Outcome o = matchClass(chunk, r);
        if (o == Outcome::bad) return Outcome::bad;
        if (o == Outcome::noMatch) failed = true;
        break;
      }
      case '?':
        if (!failed) {
          if (name.front() == '/') failed = true;
          name.remove_prefix(decodeRune(name).width);
        }
        chunk.remove_prefix(1);
        break;
      case '\\':
        chunk.remove_prefix(1);
        if (chunk.empty()) return Outcome::bad;
        [[fallthrough]];
      default:
        if (!failed) {
          if (chunk.front() != name.front()) failed = true;
          name.remove_prefix(1);
        }
        chunk.remove_prefix(1);
    }
  }
  if (failed) return Outcome::noMatch;
  rest = name;
  return Outcome::match;
}

// Splits off the leading stars and the following star-free chunk.
void scanChunk(std::string_view& pattern, bool& star, std::string_view& chunk) {
  star = false;
  while (!pattern.empty() && pattern.front() == '*') {
    pattern.remove_prefix(1);
    star = true;
  }
  bool inRange = false;
  std::size_t i = 0;
  for (; i < pattern.size(); i++) {
    char c = pattern[i];
    if (c == '\\') {
      if (i + 1 < pattern.size()) i++;
    } else if (c == '[') {
      inRange = true;
    } else if (c == ']') {
      inRange = false;
    } else if (c == '*' && !inRange) {
      break;
    }
  }
  chunk = pattern.substr(0, i);
  pattern.remove_prefix(i);
}

Outcome match(std::string_view pattern, std::string_view name) {
  while (!pattern.empty()) {
    bool star = false;
    std::string_view chunk;
    scanChunk(pattern, star, chunk);
    if (star && chunk.empty()) {
      // A trailing star matches the rest unless it holds a separator.
      return name.find('/') == std::string_view::npos ? Outcome::match : Outcome::noMatch;
    }
    std::string_view rest;
    Outcome o = matchChunk(chunk, name, rest);
    if (o == Outcome::match && (rest.empty() || !pattern.empty())) {
      name = rest;
      continue;
    }
    if (o == Outcome::bad) return Outcome::bad;
    if (star) {
      bool advanced = false;
      for (std::size_t i = 0; i < name.size() && name[i] != '/'; i++) {
        o = matchChunk(chunk, name.substr(i + 1), rest);
        if (o == Outcome::match) {
          if (pattern.empty() && !rest.empty()) continue;
          name = rest;
          advanced = true;
          break;
        }
        if (o == Outcome::bad) return Outcome::bad;
      }
      if (advanced) continue;
    }
    // Let the rest of the pattern show whether it is malformed.
    while (!pattern.empty()) {
      scanChunk(pattern, star, chunk);
      if (matchChunk(chunk, "", rest) == Outcome::bad) return Outcome::bad;
    }
    return Outcome::noMatch;
  }
  return name.empty() ? Outcome::match : Outcome::noMatch;
}

bool hasMeta(std::string_view s) { return s.find_first_of("*?[\\") != std::string_view::npos; }

}  // namespace

bool globMatch(std::string_view pattern, std::string_view name) { return match(pattern, name) == Outcome::match; }

bool globValid(std::string_view pattern) { return match(pattern, "") != Outcome::bad; }

std::optional<std::vector<std::string>> globExpand(const std::string& pattern) {
  // Every element must be well formed, as a whole-path check would miss a
  // bad class in a directory part.
  std::size_t start = 0;
  while (start <= pattern.size()) {
    std::size_t slash = pattern.find('/', start);
    if (slash == std::string::npos) slash = pattern.size();
    if (!globValid(std::string_view(pattern).substr(start, slash - start))) return std::nullopt;
    start = slash + 1;
  }
  std::vector<std::string> out;
  if (!hasMeta(pattern)) {
    struct stat st {};
    if (::lstat(pattern.c_str(), &st) == 0) out.push_back(pattern);
    return out;
  }
  ::glob_t g{};
  // GLOB_PERIOD: a leading dot is an ordinary character, as in globMatch.
  int rc = ::glob(pattern.c_str(), GLOB_PERIOD, nullptr, &g);
  if (rc == 0) {
    for (std::size_t i = 0; i < g.gl_pathc; i++) {
      std::string_view p = g.gl_pathv[i];
      // GLOB_PERIOD also admits "." and ".." entries, which are never files a
      // pattern is meant to name.
      std::string_view base = p.substr(p.rfind('/') == std::string_view::npos ? 0 : p.rfind('/') + 1);
      if (base == "." || base == "..") continue;
      out.emplace_back(p);
    }
  }
  ::globfree(&g);
  std::sort(out.begin(), out.end());
  return out;
}

std::vector<std::string> globOrSelf(const std::string& pattern) {
  auto matches = globExpand(pattern);
  if (!matches || matches->empty()) return {pattern};
  return *matches;
}

}  // namespace vodarurer::support
