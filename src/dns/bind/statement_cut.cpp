/*
 * Measures the lines around a statement to decide how much blank space leaves with it. The cut
 * depends on whether the statement has its first and last line to itself. appendStatement writes
 * layouts that statementCut undoes, so the two must change together.
 */
#include "dns/bind/statement_cut.h"

namespace vodarurer::dns::bind {

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

std::size_t lineStart(std::string_view text, std::size_t pos) {
  // Searching from pos - 1 skips a line feed at pos itself; at 0 that would wrap round and search
  // the whole text.
  const std::size_t nl = pos == 0 ? std::string_view::npos : text.rfind('\n', pos - 1);
  return nl == std::string_view::npos ? 0 : nl + 1;
}

std::size_t lineEnd(std::string_view text, std::size_t pos) { return std::min(text.find('\n', pos), text.size()); }

bool blankBetween(std::string_view text, std::size_t from, std::size_t to) {
  for (std::size_t k = from; k < to; k++) {
    if (!isBlank(text[k])) return false;
  }
  return true;
}

// Whether the line that starts at `start` holds nothing but blanks and
// ends with a line feed.
bool blankLineAt(std::string_view text, std::size_t start) {
  const std::size_t end = lineEnd(text, start);
  return end < text.size() && blankBetween(text, start, end);
}

}  // namespace

std::pair<std::size_t, std::size_t> statementCut(std::string_view text, std::size_t begin, std::size_t end) {
  const std::size_t first = lineStart(text, begin), last = lineEnd(text, end);
  const bool aloneBefore = blankBetween(text, first, begin), aloneAfter = blankBetween(text, end, last);
  if (aloneBefore && aloneAfter) {
    // In "a\nS", cutting S at [2, 3) gives {1, 3} and leaves "a".
    if (last == text.size()) return {first > 0 ? first - 1 : 0, last};
    std::size_t to = last + 1;
    const bool blankBefore = first > 0 && blankLineAt(text, lineStart(text, first - 1));
    // In "a\n\nS\n\nb" the cut grows from [3, 5) to [3, 6), leaving "a\n\nb" with one blank line.
    if (blankBefore && blankLineAt(text, to)) to = lineEnd(text, to) + 1;
    return {first, to};
  }
  if (!aloneAfter) {
    std::size_t to = end;
    while (to < last && isBlank(text[to])) to++;
    return {begin, to};
  }
  std::size_t from = begin;
  while (from > first && isBlank(text[from - 1])) from--;
  return {from, last};
}

std::string appendStatement(std::string_view text, std::string_view statement) {
  std::string out(text);
  if (out.empty() || out.ends_with('\n')) return out.append(statement).append("\n");
  return out.append("\n").append(statement);
}

}  // namespace vodarurer::dns::bind
