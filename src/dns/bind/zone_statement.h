#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Recognising zone declarations: "zone", a quoted name, then "{", possibly
// spread over several lines. Plain token matching, not a grammar of the
// configuration language.
namespace vodarurer::dns::bind {

// Walks the tokens of one line without copying: blanks separate (judged
// byte by byte, so 0x85 and 0xA0 separate too); a quoted token runs to the
// next unescaped double quote (or the end of the line) and keeps its quotes
// and backslashes; ";", "{" and "}" stand alone; anything else is a word.
class BindLineTokenizer {
 public:
  explicit BindLineTokenizer(std::string_view line) : rest_(line) {}
  std::optional<std::string_view> next();

 private:
  std::string_view rest_;
};

std::vector<std::string_view> tokenizeBindLine(std::string_view line);

// The recogniser's state while one file is read; it carries over from line
// to line.
struct zoneParserState {
  int phase = 0;  // 0: waiting for "zone"; 1: for the quoted name; 2: for "{" or ";"
  std::string name;

  // Feeds the line's tokens; returns the name of the first statement the
  // line completes (the rest of the line is then ignored).
  std::optional<std::string> consumeLine(std::string_view line);
};

}  // namespace vodarurer::dns::bind
