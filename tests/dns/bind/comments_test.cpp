/*
 * Pins how comments are cut out of BIND text before it is read line by line. stripBindComments
 * handles all three kinds, while stripLineComments cuts a single line at the first # or // and
 * leaves block comments alone. Neither knows about quotes.
 */
#include "dns/bind/comments.h"

#include <gtest/gtest.h>

#include <string>

#include "logging/logging.h"

namespace bind = vodarurer::dns::bind;

TEST(StripBindComments, RemovesAllThreeKinds) {
  struct Case {
    const char* name;
    std::string in;
    std::string out;
  } cases[] = {
      {"line comments", "a; // c\nb; # d\n", "a; \nb; \n"},
      {"whole-line comments leave no line", "  // x\n# y\n\tzone \"a\" {\n", "\tzone \"a\" {\n"},
      {"block comment across lines", "a /* x\ny */ b\nc\n", "a  b\nc\n"},
      {"shortest block", "a /* x */ b /* y */ c\n", "a  b  c\n"},
      {"block comment becomes an empty line", "/* x */\nb\n", "\nb\n"},
      {"unterminated block is kept", "a /* x\nb\n", "a /* x\nb\n"},
      {"slash-star-slash does not close", "a /*/ b */ c\n", "a  c\n"},
      {"hash inside quotes still cuts", "include \"/etc/#x.conf\";\n", "include \"/etc/\n"},
      {"cut at // before #", "a # b // c\n", "a \n"},
      {"CRLF lines", "a;\r\n// x\r\nb;", "a;\nb;\n"},
      {"bytes that are not UTF-8 inside a block", "a/* \xe9\xff */b\n", "ab\n"},
      {"empty", "", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(bind::stripBindComments(c.in), c.out) << c.name;
}

TEST(StripBindComments, OverlongLineStopsWithWhatCameBefore) {
  vodarurer::logging::Capture log;
  // The middle line is 1,048,577 bytes long. Reading stops there with a log entry, so zone "b"
  // after it is lost as well.
  std::string text = "zone \"a\" {};\n" + std::string((1 << 20) + 1, 'x') + "\nzone \"b\" {};\n";
  EXPECT_EQ(bind::stripBindComments(text), "zone \"a\" {};\n");
  EXPECT_TRUE(log.contains("[bind][parse_error] parser=strip_comments err="));
}

TEST(StripLineComments, CutsAtFirstMarker) {
  EXPECT_EQ(bind::stripLineComments("a { b; }; // c # d"), "a { b; }; ");
  EXPECT_EQ(bind::stripLineComments("a # b // c"), "a ");
  EXPECT_EQ(bind::stripLineComments("/* kept */ a"), "/* kept */ a");
}
