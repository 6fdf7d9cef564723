#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

// What cutting one statement out of a configuration text takes with it, for
// the editors that remove statements (the options edit, the forced removal
// of a zone): the text left behind reads as if the statement had never been
// written, so that a statement the program appended and later cuts out gives
// back the bytes that were there before.
namespace vodarurer::dns::bind {

// The stretch [first, second) of the text to remove for the statement at
// [begin, end):
// - standing alone on its lines: those whole lines with their line feed (at
//   the end of a text without a final line feed, the line feed before
//   them), and one of the blank lines around them when there are blank
//   lines on both sides;
// - sharing its last line with what follows: the statement and the blanks
//   after it;
// - else: the statement with the blanks around it, its line feed kept.
std::pair<std::size_t, std::size_t> statementCut(std::string_view text, std::size_t begin, std::size_t end);

// The text with the statement on a line of its own at its end, which
// statementCut takes away again to the byte: after the final line feed, or,
// in a text that does not end with one, after a line feed of its own and
// without one after it, as the text had none.
std::string appendStatement(std::string_view text, std::string_view statement);

}  // namespace vodarurer::dns::bind
