// The bind backend's zones file as PowerDNS reads it, for the watch.
#include "dns/powerdns/bind_config_reading.h"

#include <gtest/gtest.h>

using vodarurer::dns::powerdns::bindConfigIncludes;

// The word include counts as a statement, not as a quoted name, and all three comment forms are
// skipped. Each include keeps the directory set so far: none for a.conf, /var/zones for b.conf.
TEST(BindConfigIncludes, AsPowerDNSsLexerCutsTheText) {
  const auto includes = bindConfigIncludes(
      "include \"a.conf\";\n"
      "/* include \"block.conf\"; */ # include \"hash.conf\";\n"
      "// include \"line.conf\";\n"
      "zone \"include\" { file \"include\"; };\n"
      "options { directory \"/var/zones\"; };\n"
      "include\t\"b.conf\";include \"/abs/c.conf\";\n");
  ASSERT_EQ(includes.size(), 3u);
  EXPECT_EQ(includes[0].target, "a.conf");
  EXPECT_EQ(includes[0].directory, "");
  EXPECT_EQ(includes[1].target, "b.conf");
  EXPECT_EQ(includes[1].directory, "/var/zones") << "a relative include goes from the directory set before it";
  EXPECT_EQ(includes[2].target, "/abs/c.conf");
  // Text that ends inside the quotes still yields its include.
  EXPECT_TRUE(bindConfigIncludes("include \"unterminated").size() == 1);
  EXPECT_TRUE(bindConfigIncludes("").empty());
}
