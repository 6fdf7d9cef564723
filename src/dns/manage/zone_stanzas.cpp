/*
 * Finds and removes zone statements by scanning text rather than parsing the whole grammar.
 * Comments are blanked first in a copy of equal length, so offsets found in the copy also hold in
 * the caller's text. The search works on that copy, while removal cuts from the original and so
 * keeps the comments outside the removed ranges.
 */
#include "dns/manage/zone_stanzas.h"

#include <re2/re2.h>

#include "support/utf8.h"

namespace vodarurer::dns::manage {

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// The offset just past the quoted string that starts at `open`, or npos.
std::size_t skipQuoted(std::string_view text, std::size_t open) {
  for (std::size_t i = open + 1; i < text.size(); i++) {
    if (text[i] == '\\') {
      // Steps over the escaped character, so that \" does not end the string.
      i++;
    } else if (text[i] == '"') {
      return i + 1;
    }
  }
  return std::string_view::npos;
}

// From the opening brace at `open`: the offset of the brace that closes it,
// or npos.
std::size_t matchingBrace(std::string_view text, std::size_t open) {
  int depth = 0;
  for (std::size_t i = open; i < text.size(); i++) {
    if (text[i] == '"') {
      i = skipQuoted(text, i);
      if (i == std::string_view::npos) return i;
      // skipQuoted gives the offset after the closing quote; the loop's own increment would
      // otherwise skip that character, which may be a brace.
      i--;
    } else if (text[i] == '{') {
      depth++;
    } else if (text[i] == '}' && --depth == 0) {
      return i;
    }
  }
  return std::string_view::npos;
}

// The first "file "<path>";" that stands directly in the block body (not
// in a nested block or a string).
std::optional<std::string> ownFileClause(std::string_view body) {
  static const RE2 clause(R"re((?i)^file\s+"([^"]+)"\s*;)re");
  int depth = 0;
  for (std::size_t i = 0; i < body.size(); i++) {
    const char c = body[i];
    if (c == '"') {
      std::size_t next = skipQuoted(body, i);
      if (next == std::string_view::npos) return std::nullopt;
      i = next - 1;
    } else if (c == '{') {
      depth++;
    } else if (c == '}') {
      depth--;
    } else if (depth == 0 && (c == 'f' || c == 'F') && (i == 0 || isBlank(body[i - 1]) || body[i - 1] == ';')) {
      std::string path;
      if (RE2::PartialMatch(body.substr(i), clause, &path)) return path;
    }
  }
  return std::nullopt;
}

}  // namespace

std::string blankComments(std::string_view text) {
  std::string out(text);
  std::size_t i = 0;
  auto blankUntil = [&](std::size_t end) {
    for (; i < end && i < out.size(); i++) {
      if (out[i] != '\n') out[i] = ' ';
    }
  };
  while (i < out.size()) {
    const char c = out[i];
    if (c == '"') {
      std::size_t next = skipQuoted(out, i);
      // An unclosed string runs to the end of the text, which leaves everything after its quote
      // unblanked.
      i = next == std::string::npos ? out.size() : next;
    } else if (c == '/' && i + 1 < out.size() && out[i + 1] == '*') {
      std::size_t close = out.find("*/", i + 2);
      blankUntil(close == std::string::npos ? out.size() : close + 2);
    } else if (c == '#' || (c == '/' && i + 1 < out.size() && out[i + 1] == '/')) {
      std::size_t lineEnd = out.find('\n', i);
      blankUntil(lineEnd == std::string::npos ? out.size() : lineEnd);
    } else {
      i++;
    }
  }
  return out;
}

std::vector<ZoneStanza> findZoneStanzas(std::string_view text) {
  static const RE2 head(R"re((?i)(\bzone\s+"([^"]+)"(?:\s+IN)?\s*\{))re");
  const std::string code = blankComments(text);
  std::vector<ZoneStanza> found;
  std::string_view rest = code;
  re2::StringPiece match;
  std::string name;
  while (RE2::PartialMatch(rest, head, &match, &name)) {
    // The match points into the copy, so the difference is an offset from its start even after the
    // search has moved on.
    const std::size_t start = std::size_t(match.data() - code.data());
    const std::size_t open = start + match.size() - 1;
    const std::size_t close = matchingBrace(code, open);
    // An unclosed brace ends the search; statements found before it are still returned.
    if (close == std::string::npos) break;
    std::size_t end = close + 1;
    while (end < code.size() && isBlank(code[end])) end++;
    if (end < code.size() && code[end] == ';') {
      std::string_view body = std::string_view(code).substr(open + 1, close - open - 1);
      found.push_back(ZoneStanza{start, end + 1, name, ownFileClause(body)});
      rest = std::string_view(code).substr(end + 1);
    } else {
      // Without the semicolon this is no statement, but the search resumes just inside its brace,
      // so that statements nested there are still found.
      rest = std::string_view(code).substr(open + 1);
    }
  }
  return found;
}

std::optional<std::string> removeZoneStanzas(std::string_view text, std::string_view zone) {
  std::string out;
  std::size_t copied = 0;
  bool removed = false;
  for (const auto& stanza : findZoneStanzas(text)) {
    if (support::toLowerUnicode(stanza.name) != support::toLowerUnicode(zone)) continue;
    // Widening backwards stops at what was already copied, so neighbouring removals cannot
    // overlap. Removing zone "a" from "x;\n\nzone "a" {};\n\ny;" leaves "x;\ny;".
    std::size_t from = stanza.start;
    while (from > copied && isBlank(text[from - 1])) from--;
    std::size_t to = stanza.end;
    while (to < text.size() && isBlank(text[to])) to++;
    out.append(text.substr(copied, from - copied));
    out.push_back('\n');
    copied = to;
    removed = true;
  }
  if (!removed) return std::nullopt;
  out.append(text.substr(copied));
  return out;
}

}  // namespace vodarurer::dns::manage
