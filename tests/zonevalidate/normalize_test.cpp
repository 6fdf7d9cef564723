/*
 * Checks zone name handling with tables of cases. Normalize must give either the canonical name or
 * an exact error message, and those messages also fix the order in which its rules are applied.
 * sameZone is checked by comparing many spellings, escapes included, with one fixed name.
 */
#include "zonevalidate/normalize.h"

#include <gtest/gtest.h>

using vodarurer::zonevalidate::Normalize;
using vodarurer::zonevalidate::sameZone;

// Canonical means lower case without the one trailing dot. Underscores, all-digit labels, a single
// label and a leftmost wildcard pass, and 63 characters is the longest label allowed.
TEST(Normalize, AcceptsAndCanonicalises) {
  struct Case {
    std::string in, want;
  } cases[] = {
      {"Example.COM.", "example.com"},
      {"example.com", "example.com"},
      {"*.example.com", "*.example.com"},
      {"_dmarc.example.com", "_dmarc.example.com"},
      {"a_.b", "a_.b"},
      {"123.456", "123.456"},
      {"localhost", "localhost"},
      {"xn--mnchen-3ya.de", "xn--mnchen-3ya.de"},
      {"a-b.c", "a-b.c"},
      {std::string(63, 'a') + ".com", std::string(63, 'a') + ".com"},
  };
  for (const auto& c : cases) {
    auto got = Normalize(c.in);
    // Ends the test on an error, since reading *got needs a value.
    ASSERT_TRUE(got.has_value()) << c.in << ": " << got.error().message();
    EXPECT_EQ(*got, c.want);
  }
}

// Inputs that break two rules pin the order: "a b/c" has a space and a slash and must report the
// slash.
TEST(Normalize, RejectsWithTheFirstFailingRule) {
  std::string label64(64, 'a');
  // 253 bytes: 4 labels of 62 plus 3 dots = 251, plus ".x" = 253.
  std::string name253 = std::string(62, 'a') + "." + std::string(62, 'b') + "." + std::string(62, 'c') + "." +
                        std::string(62, 'd') + ".x";
  // The literals are split after a hex escape because a following b would be read as another hex
  // digit. The one with a zero byte passes its length, as it would otherwise end at that byte.
  struct Case {
    std::string in, want;
  } cases[] = {
      {"", "zone is empty"},
      {".", "zone is empty"},
      {" example.com", "zone contains leading or trailing whitespace"},
      {"example.com\n", "zone contains leading or trailing whitespace"},
      {"exa mple.com", "zone contains whitespace"},
      {"exa\tmple.com", "zone contains whitespace"},
      {"a\xc2\x85" "b", "zone contains whitespace"},
      {"a b/c", "zone contains path separator"},
      {"a\\b", "zone contains path separator"},
      {"o'neil.com", "zone contains quote"},
      {"\"x\"", "zone contains quote"},
      {std::string("a\0b", 3), "zone contains control character"},
      {"a\x1b" "b", "zone contains control character"},
      {"*", "wildcard label \"*\" requires a parent domain"},
      {"a.*.com", "wildcard label \"*\" is only allowed as the leftmost label"},
      {"a*.com", "zone contains invalid character '*'"},
      {"a..b", "zone contains empty label"},
      {".a", "zone contains empty label"},
      {"a..", "zone contains empty label"},
      {"-a.com", "zone label starts or ends with hyphen"},
      {"a-.com", "zone label starts or ends with hyphen"},
      {label64 + ".com", "zone label \"" + label64 + "\" exceeds 63 characters (64)"},
      {"m\xc3\xbcnchen.de", "zone contains invalid character '\xc3\xbc'"},
      {"M\xc3\x9cNCHEN.de", "zone contains invalid character '\xc3\xbc'"},  // lowered first
      // Letters whose lower case is ASCII (dotted capital I, Kelvin sign) must
      // not turn into another zone's name.
      {"\xc4\xb0.example", "zone contains invalid character '\xc4\xb0'"},
      {"\xe2\x84\xaa" "example.com", "zone contains invalid character '\xe2\x84\xaa'"},
      {"ex!.com", "zone contains invalid character '!'"},
      {name253 + "a", "zone exceeds 253 characters"},
      {name253 + "!!!!", "zone exceeds 253 characters"},  // length is checked before characters
  };
  for (const auto& c : cases) {
    auto got = Normalize(c.in);
    ASSERT_FALSE(got.has_value()) << c.in;
    EXPECT_EQ(got.error().message(), c.want) << c.in;
  }
  // Exactly 253 characters is still allowed, and the table above shows that 254 is not.
  EXPECT_TRUE(Normalize(name253).has_value());
  // The trailing dot does not count: 254 characters as written, 253 once it is dropped.
  EXPECT_TRUE(Normalize(name253 + ".").has_value());
}

// Names compared as named compares them: label by label in wire form.
TEST(SameZone, ComparesAsNamedDoes) {
  // A backslash with three digits is a decimal byte: \120 is x and \088 is X, equal when case is
  // ignored. An escaped dot belongs to its label, so x\.test is one label and not x under test.
  // Too few digits, a value above 255, an empty label or a lone final backslash match nothing.
  struct Case {
    const char* written;
    bool same;
  } cases[] = {
      {"x.test", true},         {"X.Test.", true},        {"x\\.test", false},  {"\\120.test", true},
      {"\\088.TEST", true},     {"\\x.test", true},       {"x.test..", false},   {"x..test", false},
      {"\\256.test", false},   {"\\12.test", false},     {"x.test\\", false}, {"y.test", false},
  };
  for (const auto& c : cases) EXPECT_EQ(sameZone(c.written, "x.test"), c.same) << c.written;
}
