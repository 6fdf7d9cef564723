/*
 * Runs two table tests over the reading of BIND configuration lines. The first checks how one line
 * is cut into tokens. The second feeds lines one after another to a parser that keeps its place
 * between them and gives back a zone name once the statement's opening brace is reached.
 */
#include "dns/bind/zone_statement.h"

#include <gtest/gtest.h>

namespace bind = vodarurer::dns::bind;

TEST(TokenizeBindLine, SplitsWordsQuotesAndPunctuation) {
  struct Case {
    std::string line;
    // Quotes and backslashes stay in the tokens. The escaped quote in "a\"b c" does not close the
    // string, while in "ends\\" the two backslashes pair up and the next quote does.
    std::vector<std::string_view> tokens;
  } cases[] = {
      {"zone \"example.com\" IN {", {"zone", "\"example.com\"", "IN", "{"}},
      {"zone\"a\"{type master;};", {"zone", "\"a\"", "{", "type", "master", ";", "}", ";"}},
      {R"(file "a\"b c";)", {"file", R"("a\"b c")", ";"}},
      {R"("ends\\" x)", {R"("ends\\")", "x"}},
      {"\"unterminated { x", {"\"unterminated { x"}},
      {"a\tb\vc\fd\re", {"a", "b", "c", "d", "e"}},
      {"a\x85" "b\xa0" "c", {"a", "b", "c"}},  // the bytes of NEL and NBSP separate on their own
      {"", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(bind::tokenizeBindLine(c.line), c.tokens) << c.line;
}

namespace {

// Feeds lines in order and collects every completed zone name.
std::vector<std::string> zonesOf(const std::vector<std::string>& lines) {
  // One state serves all lines, so a keyword, a name and a brace on three separate lines still
  // make one statement.
  bind::zoneParserState state;
  std::vector<std::string> names;
  for (const auto& l : lines) {
    // At most one name comes back per call, so two complete statements on a single line yield just
    // the first.
    if (auto n = state.consumeLine(l)) names.push_back(*n);
  }
  return names;
}

}  // namespace

TEST(ZoneParserState, RecognisesZoneStatements) {
  struct Case {
    const char* name;
    std::vector<std::string> lines;
    std::vector<std::string> zones;
  } cases[] = {
      {"class and brace", {"zone \"example.com\" IN {"}, {"example.com"}},
      {"quotes and one trailing dot removed, case kept", {"ZONE \"Example.COM.\" {"}, {"Example.COM"}},
      {"spread over three lines", {"zone", "\"example.net\"", "{ type master; };"}, {"example.net"}},
      {"unquoted name", {"zone example.com {"}, {}},
      {"root hint", {"zone \".\" { type hint; };"}, {}},
      {"empty name", {"zone \"\" {"}, {}},
      {"two on a line: first only", {"zone \"a\" { }; zone \"b\" { };"}, {"a"}},
      {"semicolon declares nothing", {"zone \"rpz.example\" ; zone \"x\" {"}, {"x"}},
      {"words between name and brace", {"zone \"a.example\" in view-ish stuff {"}, {"a.example"}},
      {"a non-name after zone resets", {"zone { zone \"b\" {"}, {"b"}},
      {"keyword inside a word is not a keyword", {"ozone \"a\" {", "zones \"b\" {"}, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(zonesOf(c.lines), c.zones) << c.name;
}
