#include "dns/bind/options_text.h"

#include <gtest/gtest.h>

using namespace vodarurer::dns::bind;

TEST(OptionsText, ManageableOnlyInTheSimpleForm) {
  EXPECT_TRUE(canManageDirective("directory \"x\";", "allow-transfer"));
  EXPECT_TRUE(canManageDirective("allow-transfer { a; };\nallow-transfer {b;} ;", "allow-transfer"));
  EXPECT_FALSE(canManageDirective("allow-transfer port 53 { a; };", "allow-transfer"));
  EXPECT_TRUE(canManageDirective("// allow-transfer port 53 { a; };", "allow-transfer"));
}

TEST(OptionsText, NotifySwitchedOff) {
  struct Case {
    std::string text;
    bool off;
  } cases[] = {{"notify no;", true},          {"  notify false ;", true}, {"x;notify 0;", true},
               {"notify yes;", false},        {"notify explicit;", false}, {"also-notify no;", false},
               {"# notify no;", false},       {"notifyno;", false}};
  for (const auto& c : cases) EXPECT_EQ(notifyDisabled(c.text), c.off) << c.text;
  EXPECT_EQ(removeNotifyDisabled("a;\n    notify no;\nb;notify no; c"), "a;\n    \nb;c");
}

TEST(OptionsText, ListsMergeSubtractJoin) {
  EXPECT_EQ(parseBraceList("allow-transfer { a; b ; };\n// allow-transfer { x; };\nALLOW-TRANSFER{c;}", "allow-transfer"),
            (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(mergeEntries({"10.0.0.1", " any ", "010.0.0.1;", "any"}, {"10.0.0.1", "::ffff:192.0.2.1"}),
            (std::vector<std::string>{"10.0.0.1", "any", "010.0.0.1", "192.0.2.1"}));
  EXPECT_EQ(subtractOwned({"10.0.0.1", "192.0.2.1;", "any"}, {"192.0.2.1"}),
            (std::vector<std::string>{"10.0.0.1", "any"}));
  EXPECT_EQ(joinEntries({"a", "b"}), "a; b;");
  EXPECT_EQ(joinEntries({}), "");
  EXPECT_EQ(parseOwnedSlaves("  //moor:transfer-slaves= 192.0.2.2 ,x, 2001:DB8::1\n// moor:also-slaves=10.0.0.9",
                             kTransferTag),
            (AddressSet{"192.0.2.2", "2001:db8::1"}));
}

TEST(OptionsText, StripTheBlockAndDirectives) {
  EXPECT_EQ(stripManagedBlock("a;\n  \t// --- moor managed begin ---\nx\n// --- moor managed end ---\r\n\nb;"), "a;\nb;");
  EXPECT_EQ(stripManagedBlock("a;\n  // --- moor managed begin ---\nx"), "a;\n");
  EXPECT_EQ(stripOptionsDirective("  directory \"d\";\n\tallow-transfer {\n a;\n } ;  \n  x;", "allow-transfer"),
            "  directory \"d\";\n  x;");
}
