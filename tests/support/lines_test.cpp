/*
 * Checks that LineScanner yields lines without their endings and stops with an error at one longer
 * than its limit. Callers look at error() after next() runs out, to tell the end of the text from
 * a stop.
 */
#include "support/lines.h"

#include <gtest/gtest.h>

using vodarurer::support::LineScanner;

namespace {
std::vector<std::string> all(LineScanner& s) {
  std::vector<std::string> out;
  while (auto l = s.next()) out.emplace_back(*l);
  return out;
}
}  // namespace

TEST(LineScanner, SplitsAtLineFeedsAndDropsCarriageReturns) {
  LineScanner s("a\r\nb\n\nc\r", 16);
  EXPECT_EQ(all(s), (std::vector<std::string>{"a", "b", "", "c"}));
  EXPECT_FALSE(s.error().has_value());
}

TEST(LineScanner, StopsAtAnOverLongLineKeepingWhatCameBefore) {
  std::string text = "ok\n" + std::string(17, 'x') + "\nlater\n";
  LineScanner s(text, 16);
  EXPECT_EQ(all(s), std::vector<std::string>{"ok"});
  ASSERT_TRUE(s.error().has_value());
  // Exactly 16 characters still fit; the 17 above do not.
  const std::string exactText(16, 'y');  // the scanner only views its text
  LineScanner exact(exactText, 16);
  EXPECT_EQ(all(exact).size(), 1u);
}
