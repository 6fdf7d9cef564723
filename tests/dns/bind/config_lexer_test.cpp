/*
 * Checks how configuration text is cut into words, strings and punctuation, and that masking
 * blanks the same comments and strings. The lexer is pulled one token at a time until next() gives
 * nothing, and error() then tells whether the text ended or could not be read further. Tokens
 * carry their offsets in the source.
 */
#include "dns/bind/config_lexer.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

using namespace vodarurer::dns::bind;
using Lines = std::vector<std::string>;

namespace {

// Tokens as "text" for words, "\"text\"" for strings, punctuation as is;
// a final "error: ..." when the lexer stopped on one.
Lines tokens(std::string_view text) {
  Lines out;
  ConfigLexer lexer(text);
  while (auto t = lexer.next()) {
    // The quotes are put back so that a string and a word with the same text stay apart. Escapes
    // are still in the token's text.
    out.push_back(t->kind == TokenKind::string ? fmt::format("\"{}\"", t->text) : std::string(t->text));
  }
  // Asked only after the loop, since next() comes back empty both at the end of the text and on an
  // error.
  if (lexer.error()) out.push_back("error: " + *lexer.error());
  return out;
}

}  // namespace

TEST(ConfigLexer, CutsAsNamedDoes) {
  struct Case {
    const char* name;
    std::string text;
    Lines tokens;
  } cases[] = {
      {"statement", "zone \"a.example\" IN {\n type primary; };",
       {"zone", "\"a.example\"", "IN", "{", "type", "primary", ";", "}", ";"}},
      {"no blanks needed", "zone \"b\"IN{type primary;};zone c{};", {"zone", "\"b\"", "IN", "{", "type", "primary", ";", "}", ";", "zone", "c", "{", "}", ";"}},
      {"three comment kinds", "a # x\nb // y\nc /* z\n { */ d", {"a", "b", "c", "d"}},
      {"a hash ends a word", "zone e.example#c\n{", {"zone", "e.example", "{"}},
      {"comments inside strings are text", "include \"/etc/#x//y/*.conf\"; /* c */", {"include", "\"/etc/#x//y/*.conf\"", ";"}},
      {"escaped quote and a line end in a string", "\"a\\\"b\nc\" d", {"\"a\\\"b\nc\"", "d"}},
      {"negation and networks", "{ !10.0.0.0/8; !{ 1.2.3.4; }; };", {"{", "!", "10.0.0.0/8", ";", "!", "{", "1.2.3.4", ";", "}", ";", "}", ";"}},
      {"CRLF and other blanks", "a\r\n\tb\fc\vd", {"a", "b", "c", "d"}},
      {"unterminated string", "a \"b", {"a", "error: unterminated quoted string"}},
      {"unterminated comment", "a /* b", {"a", "error: unterminated comment"}},
  };
  for (const auto& c : cases) EXPECT_EQ(tokens(c.text), c.tokens) << c.name;
}

TEST(ConfigLexer, StringsAndKeywords) {
  // A backslash goes and the character after it stays, whatever it is: "\d" becomes "d".
  EXPECT_EQ(unescapeString("a\\\"b\\\\c\\d"), "a\"b\\cd");
  ConfigLexer lexer("InClUdE \"include\"");
  auto word = lexer.next();
  auto quoted = lexer.next();
  EXPECT_TRUE(isKeyword(*word, "include"));
  // A quoted "include" is a value, never the keyword.
  EXPECT_FALSE(isKeyword(*quoted, "include"));
  EXPECT_EQ(word->begin, 0u);
  // Offsets count the quotes. The word takes bytes 0 to 6 and a blank follows, so the string
  // begins at 8; its nine bytes make 17 the end, one past the last.
  EXPECT_EQ(quoted->begin, 8u);
  EXPECT_EQ(quoted->end, 17u);
}

TEST(MaskCommentsAndStrings, BlanksWhatTheLexerSkips) {
  // Same length, line ends in place; an escaped quote stays inside its string.
  std::string text = "a // c\r\nb \"q\\\"x;\" y; /* m\n */ z#h\nw";
  std::string masked = maskCommentsAndStrings(text);
  ASSERT_EQ(masked.size(), text.size());
  EXPECT_EQ(masked, "a     \r\nb         y;     \n    z  \nw");
  // An open string is blanked up to the end of the text, and the line end in it is kept.
  EXPECT_EQ(maskCommentsAndStrings("a \"open\n"), "a      \n");
}
