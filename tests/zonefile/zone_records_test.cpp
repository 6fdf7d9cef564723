/*
 * Runs the zone record scanner over small zone texts and compares what it finds with one flat
 * string per record. A helper pulls records until the scanner has none left and writes owner flag,
 * tokens, dropped-token count and unclosed flag into that string, so that one table can cover the
 * splitting rules. Two more tests look at the limit on kept tokens and at the token comparison
 * that ignores letter case.
 */
#include "zonefile/zone_records.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zonefile = vodarurer::zonefile;

namespace {

// Each record as its tokens joined by "|", with "^" in front when the owner
// is given and "!" at the end when the text ended inside parentheses.
std::vector<std::string> recordsOf(std::string_view text, std::size_t keep = 12) {
  zonefile::ZoneRecordScanner scanner(text, keep);
  std::vector<std::string> out;
  while (auto r = scanner.next()) {
    std::string s = r->ownerGiven ? "^" : "";
    // A token is read back through the text it was scanned from, so this must be the same text the
    // scanner was given.
    for (std::size_t i = 0; i < r->tokens.size(); i++) s += (i ? "|" : "") + std::string(r->tokens[i].in(text));
    if (r->tokenCount > r->tokens.size()) s += "|+" + std::to_string(r->tokenCount - r->tokens.size());
    if (r->unclosed) s += "!";
    out.push_back(s);
  }
  return out;
}

}  // namespace

TEST(ZoneRecordScanner, SplitsRecordsAndTokensAsTheLoaderDoes) {
  struct Case {
    const char* name;
    std::string text;
    std::vector<std::string> records;
  } cases[] = {
      {"owner or none", "@ IN A 1.2.3.4\n\tIN AAAA ::1\n", {"^@|IN|A|1.2.3.4", "IN|AAAA|::1"}},
      {"comments and blank lines", "; only a comment\n\n a ; b c\n", {"a"}},
      {"parentheses join lines, a comment cannot close them",
       "@ SOA n m (\n 1 ; ) 9\n 2 3\n 4 5 )\nx A 1\n", {"^@|SOA|n|m|1|2|3|4|5", "^x|A|1"}},
      {"parentheses separate tokens, nesting counts", "@ SOA n m(1(2)3)4 5\n", {"^@|SOA|n|m|1|2|3|4|5"}},
      {"quoted strings keep blanks, semicolons and parentheses",
       "t TXT \"a; b ( c\" \"d\\\"e\" x\"y z\"w\n", {"^t|TXT|\"a; b ( c\"|\"d\\\"e\"|x\"y z\"w"}},
      {"a quoted string ends at the line end", "t TXT \"open\nnext A 1\n", {"^t|TXT|\"open", "^next|A|1"}},
      {"escapes keep the next character", "a\\;b\\ c TXT x\\(\n", {"^a\\;b\\ c|TXT|x\\("}},
      {"an escape does not take the line end", "a\\\nb A 1\n", {"^a\\", "^b|A|1"}},
      {"carriage returns are blanks", "@ IN A 1\r\n\tIN A 2\r\n", {"^@|IN|A|1", "IN|A|2"}},
      {"stray closing parenthesis", ") a\n", {"a"}},
      {"text ends inside parentheses", "@ SOA n m ( 1 2\n", {"^@|SOA|n|m|1|2!"}},
      {"no line end at the end", "$TTL 60", {"^$TTL|60"}},
      {"nothing", "", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(recordsOf(c.text), c.records) << c.name;
}

TEST(ZoneRecordScanner, KeepsOnlyTheFirstTokensButCountsAll) {
  std::string text = "@ SOA n m (\n";
  for (int i = 0; i < 1000; i++) text += " 7";
  text += " )\nx A 1\n";
  // The first record has 4 + 1000 = 1004 tokens, parentheses not counted, and keeps 3, which
  // leaves 1001. The record after it must still be split correctly.
  EXPECT_EQ(recordsOf(text, 3), (std::vector<std::string>{"^@|SOA|n|+1001", "^x|A|1"}));
}

TEST(ZoneRecordScanner, TokenIsIgnoresLetterCaseOnly) {
  EXPECT_TRUE(zonefile::tokenIs("SoA", "soa"));
  EXPECT_TRUE(zonefile::tokenIs("$TTL", "$ttl"));
  EXPECT_FALSE(zonefile::tokenIs("SOAx", "soa"));
  // The second character is the digit zero, not a letter.
  EXPECT_FALSE(zonefile::tokenIs("S0A", "soa"));
}
