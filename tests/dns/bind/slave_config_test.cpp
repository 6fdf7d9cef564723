// Where the one reading for the slave work finds the options block.
#include "dns/bind/slave_config.h"

#include <gtest/gtest.h>

#include "testutil/memory_files.h"

using namespace vodarurer::dns::bind;
using vodarurer::testutil::MemoryFiles;

TEST(SlaveConfigOptionsBlock, TheStatementNotTheWord) {
  struct Case {
    std::string text;
    bool found;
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
  for (const auto& c : cases) {
    MemoryFiles fs;
    fs.files["/e/named.conf"] = c.text;
    auto config = readSlaveConfig(fs, "/e/named.conf");
    ASSERT_TRUE(config.has_value()) << c.text;
    ASSERT_EQ(config->options.has_value(), c.found) << c.text;
    EXPECT_FALSE(config->optionsUnreadable) << c.text;
    if (config->options) {
      EXPECT_EQ(config->options->span.open, c.open) << c.text;
      EXPECT_EQ(config->options->span.close, c.close) << c.text;
      EXPECT_EQ(config->options->content, c.text);
    }
  }
}

TEST(SlaveConfigOptionsBlock, InTheOrderNamedReadsIncludes) {
  MemoryFiles fs;
  fs.files = {
      {"/e/named.conf", "include \"/e/named.conf.options\";\noptions { x; };\n"},
      {"/e/named.conf.options", "options {\n directory \"/e/work\";\n};\n"},
      {"/e/link.conf", ""},
  };
  auto config = readSlaveConfig(fs, "/e/named.conf");
  ASSERT_TRUE(config && config->options);
  EXPECT_EQ(config->options->path, "/e/named.conf.options");
  EXPECT_EQ(config->options->span.open, 8u);

  // The file is named by the path it was reached by, so that a link can be
  // refused; a file that cannot be read before the block may hold it, and
  // is named; one read after it is not.
  fs.links["/e/link.conf"] = "/e/named.conf.options";
  fs.files["/e/top.conf"] = "include \"/e/broken.conf\";\ninclude \"/e/link.conf\";\n";
  fs.unreadable["/e/broken.conf"] = true;
  auto failed = readSlaveConfig(fs, "/e/top.conf");
  ASSERT_TRUE(failed && failed->optionsUnreadable);
  EXPECT_EQ(failed->optionsUnreadable->message(), "read /e/broken.conf: input/output error");
  fs.files["/e/late.conf"] = "include \"/e/link.conf\";\ninclude \"/e/broken.conf\";\n";
  auto late = readSlaveConfig(fs, "/e/late.conf");
  ASSERT_TRUE(late && late->options);
  EXPECT_FALSE(late->optionsUnreadable);
  fs.unreadable.clear();
  fs.files["/e/broken.conf"] = "";
  auto linked = readSlaveConfig(fs, "/e/top.conf");
  ASSERT_TRUE(linked && linked->options);
  EXPECT_EQ(linked->options->path, "/e/link.conf");

  // Only the top-level file fails the reading.
  fs.unreadable["/e/top.conf"] = true;
  EXPECT_FALSE(readSlaveConfig(fs, "/e/top.conf"));
}
