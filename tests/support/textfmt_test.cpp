/*
 * Checks the helpers that turn values into text for messages and logs: quoting, log text,
 * durations, lists, octal numbers and padding. quote and logQuoted put their text in quotes, and
 * logText escapes without adding any. The log forms also cut at kLogTextLimit and say how many
 * bytes of the input were left out. Expected values are mostly raw strings, so a backslash in them
 * is one that is really printed.
 */
#include "support/textfmt.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using vodarurer::support::formatDuration;
using vodarurer::support::formatList;
using vodarurer::support::kLogTextLimit;
using vodarurer::support::logQuoted;
using vodarurer::support::logText;
using vodarurer::support::octal;
using vodarurer::support::padRight;
using vodarurer::support::quote;
using vodarurer::support::quoteRune;

TEST(Quote, EscapesWhatIsNotPrintable) {
  struct Case {
    std::string in, want;
  } cases[] = {
      {"", R"("")"},
      {"/etc/named.conf", R"("/etc/named.conf")"},
      {"a\"b\\c", R"("a\"b\\c")"},
      {"tab\there\n", R"("tab\there\n")"},
      {std::string("nul\0x", 5), R"("nul\x00x")"},
      {"\x7f", R"("\x7f")"},
      {"caf\xc3\xa9", "\"caf\xc3\xa9\""},  // printable UTF-8 stays
      {"\xc2\xa0", R"("\u00a0")"},           // no-break space is escaped
      {"\xff", R"("\xff")"},                 // invalid byte
  };
  for (const auto& c : cases) EXPECT_EQ(quote(c.in), c.want) << c.in;
}

// Outside text can neither start a log line of its own nor reach the
// terminal as an escape sequence; clean text stays as it is.
TEST(LogText, EscapesControlsAndKeepsCleanText) {
  // The bare form leaves quotes and backslashes alone, as nothing surrounds it that they could
  // end. The quoted form has to escape them.
  struct Case {
    std::string in, bare, quoted;
  } cases[] = {
      {"/etc/bind/named.conf: 192.0.2.1, 2001:db8::1", "/etc/bind/named.conf: 192.0.2.1, 2001:db8::1",
       R"("/etc/bind/named.conf: 192.0.2.1, 2001:db8::1")"},
      {"a\"b\\c — café", "a\"b\\c — café", R"("a\"b\\c — café")"},
      {"ok\n2025/03/15 08:30:00 [zones] forged", R"(ok\n2025/03/15 08:30:00 [zones] forged)",
       R"("ok\n2025/03/15 08:30:00 [zones] forged")"},
      {"\x1b[2J\r\t\x7f", R"(\x1b[2J\r\t\x7f)", R"("\x1b[2J\r\t\x7f")"},
      {"\xc2\x9b\xe2\x80\xa8\xe2\x80\xae\xff", R"(\u009b\u2028\u202e\xff)", R"("\u009b\u2028\u202e\xff")"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(logText(c.in), c.bare) << c.in;
    EXPECT_EQ(logQuoted(c.in), c.quoted) << c.in;
  }
}

TEST(LogText, CutsLongTextsAtACharacterWithAMarker) {
  // A text of exactly the limit is kept whole, without a marker.
  const std::string fits(kLogTextLimit, 'a');
  EXPECT_EQ(logText(fits), fits);
  EXPECT_EQ(logText(fits + "bc"), fits + "…[2 more bytes]");

  // An escape or a character is never split: "é" and "\n" go whole or not at all.
  const std::string head(kLogTextLimit - 1, 'a');
  // "é" is two bytes and just one is left before the limit, so it is dropped whole and counted as
  // 2.
  EXPECT_EQ(logText(head + "é"), head + "…[2 more bytes]");
  // The line feed is one byte of input but two once escaped, so it does not fit either. The marker
  // counts input, hence 1.
  EXPECT_EQ(logText(head + "\n"), head + "…[1 more bytes]");
  const std::string quoted = logQuoted(std::string(kLogTextLimit, 'q'));
  // The two quotes count towards the limit, which leaves room for two characters fewer. The marker
  // stands outside the quotes.
  EXPECT_EQ(quoted, "\"" + std::string(kLogTextLimit - 2, 'q') + "\"…[2 more bytes]");
}

TEST(Quote, RuneUsesSingleQuotes) {
  EXPECT_EQ(quoteRune('!'), "'!'");
  EXPECT_EQ(quoteRune('\''), R"('\'')");
  EXPECT_EQ(quoteRune('*'), "'*'");
  // The argument is a code point, not a byte: 0xFC is printed as the two bytes of its UTF-8 form.
  EXPECT_EQ(quoteRune(0xFC), "'\xc3\xbc'");
  EXPECT_EQ(quoteRune(0), R"('\x00')");
}

TEST(FormatDuration, MatchesTheUsualForms) {
  // Below a second the largest fitting unit is used, so 1500ns is 1.5µs. From a minute on the
  // smaller units are written even when zero, as in "1h0m0s".
  struct Case {
    std::chrono::nanoseconds d;
    std::string want;
  } cases[] = {
      {0ns, "0s"},          {1ns, "1ns"},         {1500ns, "1.5\xc2\xb5s"}, {150ms, "150ms"},
      {2s, "2s"},           {10s, "10s"},         {30s, "30s"},             {1500ms, "1.5s"},
      {120s, "2m0s"},       {90s, "1m30s"},       {3600s, "1h0m0s"},        {-2s, "-2s"},
      {2700ms, "2.7s"},
  };
  for (const auto& c : cases) EXPECT_EQ(formatDuration(c.d), c.want);
}

TEST(FormatList, BracketsAndBlanks) {
  EXPECT_EQ(formatList({}), "[]");
  EXPECT_EQ(formatList({"a"}), "[a]");
  // An empty item still gets its separating blank, so it shows as a blank before the bracket.
  EXPECT_EQ(formatList({"192.0.2.1", "192.0.2.2", ""}), "[192.0.2.1 192.0.2.2 ]");
}

TEST(Octal, PadsToWidth) {
  EXPECT_EQ(octal(0644), "644");
  // The width is a minimum filled with zeros in front.
  EXPECT_EQ(octal(0775, 4), "0775");
  EXPECT_EQ(octal(0, 4), "0000");
}

TEST(PadRight, CountsCharactersNotBytes) {
  EXPECT_EQ(padRight("abc", 5), "abc  ");
  EXPECT_EQ(padRight("äöü", 5), "äöü  ");
  // Two characters in six bytes, so one blank is added. Each counts as one, even if a terminal
  // shows it wider.
  EXPECT_EQ(padRight("名前", 3), "名前 ");
  EXPECT_EQ(padRight("toolong", 3), "toolong");
  EXPECT_EQ(padRight("", 2), "  ");
  // A stray byte counts as one character, as it is shown as one.
  EXPECT_EQ(padRight("\xff", 2), "\xff ");
}
