#pragma once

#include <cstddef>
#include <functional>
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

  // The next token; false at the end of the text or at an unterminated
  // string or comment (error() then says which).
  bool next(Token& token);
  std::optional<Token> next() {
    Token t;
    return next(t) ? std::optional<Token>(t) : std::nullopt;
  }

  // Passes over the inside of a block, counting the blocks nested in it in
  // `depth` (0 at the start), up to the "}" that closes it (read next), or
  // up to a statement that begins with the word include (read next), or to
  // the end of the text. Strings and comments are passed over whole.
  enum class BodyEnd { close, include, end };
  BodyEnd skipBody(int& depth);

  // Moves to the next "{", "}" or ";" that stands outside strings and
  // comments, without cutting what lies before it into tokens; false at the
  // end of the text or at an unterminated string or comment.
  bool skipToStructure();

  const std::optional<std::string>& error() const { return error_; }
  std::size_t position() const { return pos_; }

 private:
  // Skips blanks and comments; false at the end or at an unterminated comment.
  bool skipSpace();
  // skipBody watching braces, strings and comments only; nothing when an
  // include may stand in the body.
  std::optional<BodyEnd> skipBodyQuickly(int& depth);
  // Passes over the string, comment or escape at the position (or a lone
  // "/"); false at an unterminated string or comment.
  bool passOver();
  // Whether the word include starts at the position.
  bool startsInclude() const;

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

// Calls back with each comment and quoted string (quotes included), in
// order: [begin, end) and whether it is a comment. An unterminated one runs
// to the end of the text.
void forEachCommentOrString(std::string_view text,
                            const std::function<void(bool comment, std::size_t begin, std::size_t end)>& found);

}  // namespace vodarurer::dns::bind
