#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

// Tokens of BIND's configuration language, cut as named cuts them: blanks
// separate; "#", "//" and "/* */" comments run anywhere outside quoted
// strings (also straight after a word); a quoted string runs to the next
// unescaped double quote, across line ends; "{", "}", ";" and "!" stand
// alone; anything else is a word.
namespace vodarurer::dns::bind {

enum class TokenKind : unsigned char { word, string, open, close, semicolon, bang };

struct Token {
  TokenKind kind = TokenKind::word;
  // Words as written; strings without their quotes, escapes kept.
  std::string_view text;
  std::size_t begin = 0;  // first byte (the opening quote of a string)
  std::size_t end = 0;    // one past the last byte (the closing quote)
};

class ConfigLexer {
 public:
  explicit ConfigLexer(std::string_view text) : text_(text) {}

  // The next token; nothing at the end of the text or at an unterminated
  // string or comment (error() then says which).
  std::optional<Token> next();

  const std::optional<std::string>& error() const { return error_; }
  std::size_t position() const { return pos_; }

 private:
  // Skips blanks and comments; false at the end or at an unterminated comment.
  bool skipSpace();

  std::string_view text_;
  std::size_t pos_ = 0;
  std::optional<std::string> error_;
};

// Whether a byte is blank as named sees it (the C locale's isspace).
inline bool isConfigSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// The value of a quoted string: each backslash makes the byte after it
// literal and is dropped.
std::string unescapeString(std::string_view text);

// Whether a token is the keyword, in any letter case.
bool isKeyword(const Token& token, std::string_view lowerKeyword);

// A copy of the text of the same length with comments and quoted strings
// (quotes included) blanked out, line feeds and carriage returns kept in
// place; an unterminated string or comment is blanked to the end.
std::string maskCommentsAndStrings(std::string_view text);

}  // namespace vodarurer::dns::bind
