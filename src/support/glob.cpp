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

// A run of stars (or none) and the star-free chunk after it.
struct Piece {
  bool star;
  std::string_view chunk;
};

// Whether pieces[i..] match name from offset at on. A chunk after a star may
// start anywhere up to the next "/". Taking the first place where a chunk
// fits is not enough when the chunk itself can match a "/" (a literal one, a
// class): a later place can then be the only one that leaves a "/"-free run
// for the next star. Every place is tried, each answer remembered.
bool matchPieces(const std::vector<Piece>& pieces, std::size_t i, std::string_view name, std::size_t at,
                 std::vector<signed char>& known) {
  if (i == pieces.size()) return at == name.size();
  signed char& memo = known[i * (name.size() + 1) + at];
  if (memo >= 0) return memo != 0;
  bool result = false;
  for (std::size_t start = at;; start++) {
    std::string_view rest;
    if (matchChunk(pieces[i].chunk, name.substr(start), rest) == Outcome::match &&
        matchPieces(pieces, i + 1, name, name.size() - rest.size(), known)) {
      result = true;
      break;
    }
    if (!pieces[i].star || start == name.size() || name[start] == '/') break;
  }
  memo = result ? 1 : 0;
  return result;
}

Outcome match(std::string_view pattern, std::string_view name) {
  std::vector<Piece> pieces;
  while (!pattern.empty()) {
    Piece piece{};
    scanChunk(pattern, piece.star, piece.chunk);
    pieces.push_back(piece);
  }
  // A malformed chunk anywhere makes the whole pattern match nothing.
  for (const Piece& piece : pieces) {
    std::string_view rest;
    if (matchChunk(piece.chunk, "", rest) == Outcome::bad) return Outcome::bad;
  }
  std::vector<signed char> known(pieces.size() * (name.size() + 1), -1);
  return matchPieces(pieces, 0, name, 0, known) ? Outcome::match : Outcome::noMatch;
}

}  // namespace

bool hasGlobMeta(std::string_view s) { return s.find_first_of("*?[\\") != std::string_view::npos; }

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
  if (!hasGlobMeta(pattern)) {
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
