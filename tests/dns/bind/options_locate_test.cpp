/*
 * Checks the search for the options statement of a BIND configuration, which yields the file
 * holding it, that file's text and the offsets of its braces. The result has two layers: an error
 * when a needed file cannot be read, and otherwise an optional that is empty when no block exists.
 * All files live in memory.
 */
#include "dns/bind/options_locate.h"

#include <gtest/gtest.h>

#include "testutil/memory_files.h"

using namespace vodarurer::dns::bind;
using vodarurer::testutil::MemoryFiles;

TEST(LocateOptionsBlock, TheStatementNotTheWord) {
  struct Case {
    std::string text;
    bool found;
    // Zero-based byte offsets of the outer braces. In the first case "options " takes bytes 0 to
    // 7, so the opening brace is at 8. The brace at 17 closes the nested block, and the one at 20
    // is the match.
    std::size_t open, close;
  } cases[] = {
      {"options { a { b; }; };", true, 8, 20},
      {"# options {\noptions\n{ x; };", true, 20, 25},
      {"acl \"options\" { };\noptions {};", true, 27, 28},
      {"myoptions { }; options {};", true, 23, 24},
      {"options; options { a; };", true, 17, 22},
      {"view v { options { }; }; options { };", true, 33, 35},
      {"/* options { */ options { \"}\"; };", true, 24, 31},
      {"options { a; ", false, 0, 0},
      {"nothing here", false, 0, 0},
  };
  // A block that is never closed is reported as not found, not as an error, hence the outer ASSERT
  // in all cases.
  for (const auto& c : cases) {
    MemoryFiles fs;
    fs.files["/e/named.conf"] = c.text;
    auto block = locateOptionsBlock("/e/named.conf", fs);
    ASSERT_TRUE(block.has_value()) << c.text;
    ASSERT_EQ(block->has_value(), c.found) << c.text;
    if (*block) {
      EXPECT_EQ((*block)->span.open, c.open) << c.text;
      EXPECT_EQ((*block)->span.close, c.close) << c.text;
      EXPECT_EQ((*block)->content, c.text);
    }
  }
}

// The include stands before named.conf's own options block, so the block in the included file is
// met first and wins.
TEST(LocateOptionsBlock, InTheOrderNamedReadsIncludes) {
  MemoryFiles fs;
  fs.files = {
      {"/e/named.conf", "include \"/e/named.conf.options\";\noptions { x; };\n"},
      {"/e/named.conf.options", "options {\n directory \"/e/work\";\n};\n"},
      {"/e/link.conf", ""},
  };
  auto block = locateOptionsBlock("/e/named.conf", fs);
  ASSERT_TRUE(block && *block);
  EXPECT_EQ((*block)->path, "/e/named.conf.options");
  EXPECT_EQ((*block)->span.open, 8u);

  // The file is named by the path it was reached by, so that a link can be
  // refused; a file that cannot be read before the block ends the search.
  fs.links["/e/link.conf"] = "/e/named.conf.options";
  fs.files["/e/top.conf"] = "include \"/e/broken.conf\";\ninclude \"/e/link.conf\";\n";
  fs.unreadable["/e/broken.conf"] = true;
  auto failed = locateOptionsBlock("/e/top.conf", fs);
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error().message(), "read /e/broken.conf: input/output error");
  fs.unreadable.clear();
  // Once the file can be read, even as an empty one, the search passes it and goes on to the next
  // include.
  fs.files["/e/broken.conf"] = "";
  auto linked = locateOptionsBlock("/e/top.conf", fs);
  ASSERT_TRUE(linked && *linked);
  EXPECT_EQ((*linked)->path, "/e/link.conf");
}
