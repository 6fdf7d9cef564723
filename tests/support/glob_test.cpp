/*
 * Checks shell-style matching on names alone, then expansion against real files in a temporary
 * folder. A star or question mark does not cross a "/", and a malformed pattern matches nothing.
 * globExpand reports a malformed pattern as an error and no match as an empty list, while
 * globOrSelf gives the pattern back in both cases.
 */
#include "support/glob.h"

#include <gtest/gtest.h>

#include "testutil/tempdir.h"

using vodarurer::support::globExpand;
using vodarurer::support::globMatch;
using vodarurer::support::globOrSelf;

TEST(GlobMatch, FollowsShellRulesWithinOneElement) {
  struct Case {
    std::string pattern, name;
    bool want;
  } cases[] = {
      {"*.internal", "db.internal", true},
      {"*.internal", "a.b.internal", true},
      {"*.internal", "internal", false},
      {"*", "a/b", false},
      {"a?c", "abc", true},
      {"a?c", "a/c", false},
      {"[a-c]x", "bx", true},
      {"[^a-c]x", "bx", false},
      {"[!a-c]x", "dx", true},
      {"\\*", "*", true},
      {"\\*", "a", false},
      {"*.conf", ".hidden.conf", true},
      {"[", "[", false},       // malformed: matches nothing
      {"a[", "a[", false},
      {"ab\\", "ab\\", false},
      {"*x[", "ax", false},
      // A class may match "/": the first place such a chunk fits after a
      // star can leave a "/" in the way of the next star, a later one not.
      {"*[a/]/*x", "a//x", true},
      {"*[^x]/*y", "a//y", true},
      {"*[^x]/*y", "a//z", false},
  };
  for (const auto& c : cases) EXPECT_EQ(globMatch(c.pattern, c.name), c.want) << c.pattern << " " << c.name;
}

TEST(GlobExpand, SortedMatchesOrSelf) {
  vodarurer::testutil::TempDir dir;
  dir.write("zones/b.conf", "");
  dir.write("zones/a.conf", "");
  dir.write("zones/.c.conf", "");
  dir.write("zones/skip.txt", "");
  auto got = globExpand(dir.file("zones/*.conf"));
  ASSERT_TRUE(got.has_value());
  // Sorted by bytes, where "." comes before the letters. Hidden files match a star as well.
  EXPECT_EQ(*got, (std::vector<std::string>{dir.file("zones/.c.conf"), dir.file("zones/a.conf"),
                                            dir.file("zones/b.conf")}));
  EXPECT_EQ(globOrSelf(dir.file("none/*.conf")), std::vector<std::string>{dir.file("none/*.conf")});
  EXPECT_EQ(globOrSelf(dir.file("zones/[")), std::vector<std::string>{dir.file("zones/[")});
  EXPECT_FALSE(globExpand(dir.file("zones/[")).has_value());
  // A path without wildcards is still looked up: it expands to itself if it exists and to nothing
  // if not.
  EXPECT_EQ(*globExpand(dir.file("zones/a.conf")), std::vector<std::string>{dir.file("zones/a.conf")});
  EXPECT_TRUE(globExpand(dir.file("zones/missing.conf"))->empty());
}
