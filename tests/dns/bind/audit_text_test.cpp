// How the configuration audit reads BIND text.
#include "dns/bind/audit_text.h"

#include <gtest/gtest.h>

using namespace vodarurer::dns::bind;

using List = std::vector<std::string>;

// Each byte of a comment turns into a blank while CR and LF stay, so an offset or line number in
// the result also holds in the source. "// x" becomes four blanks, for example. An unclosed block
// comment is blanked to the end of the text, but an unclosed string is kept, and "//" inside it
// stays text.
TEST(AuditText, CommentsBecomeBlanksOfTheSameShape) {
  struct Case {
    std::string in, want;
  } cases[] = {
      {"zone \"a#b\" { }; # tail\n", "zone \"a#b\" { };       \n"},
      {"a; // x\r\nb;", "a;     \r\nb;"},
      {"a /* one\ntwo */ b", "a       \n       b"},
      {"x /* never closed\ny", "x                \n "},
      {"\"unterminated // string", "\"unterminated // string"},
      {"a/b; #", "a/b;  "},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(blankBindComments(c.in), c.want) << c.in;
    EXPECT_EQ(blankBindComments(c.in).size(), c.in.size());
  }
}

// The body is what lies between the outer braces, found by matching nested ones, so "b; }" does
// not end it early. The keyword matches in any case but only as a whole word: zone-options is
// passed over. An options block that never closes gives nothing, the same as none at all.
TEST(AuditText, OptionsBodyIsTheFirstGlobalBlockWithItsNestedBraces) {
  EXPECT_EQ(bindOptionsBody("OPTIONS{ a { b; }; c; };"), " a { b; }; c; ");
  EXPECT_EQ(bindOptionsBody("zone-options { x; };\noptions\n{ y; };"), " y; ");
  EXPECT_EQ(bindOptionsBody("options { never closed;"), std::nullopt);
  EXPECT_EQ(bindOptionsBody("view v { };"), std::nullopt);
}

TEST(AuditText, ValuesAndLists) {
  // The last value wins and comes back in lower case. The name has to be a whole word with the
  // hyphen counted as part of it, otherwise "notify" would be found in also-notify and
  // notify-source.
  EXPECT_EQ(bindOptionValue("notify no; notify Yes;", "notify"), "yes");
  EXPECT_EQ(bindOptionValue("also-notify { 1.2.3.4; }; notify-source 1.2.3.4;", "notify"), std::nullopt);
  EXPECT_EQ(bindOptionValue("recursion\n\tNO ;", "recursion"), "no");

  // Unlike single values, repeated lists are joined, and empty elements are skipped. An empty list
  // and a missing one differ: the first gives {}, the second nullopt.
  EXPECT_EQ(bindOptionList("allow-query { a; b ;; c; }; allow-query{d;};", "allow-query"), (List{"a", "b", "c", "d"}));
  EXPECT_EQ(bindOptionList("allow-query { };", "allow-query"), List{});
  EXPECT_EQ(bindOptionList("allow-query-cache { a; };", "allow-query"), std::nullopt);
  EXPECT_EQ(bindOptionList("allow-query { !{ a; }; b; };", "allow-query"), std::nullopt) << "nested braces";
}

TEST(AuditText, ACLTables) {
  const std::string text =
      "acl \"Trusted\" { 192.0.2.1; 2001:DB8::0:1, 10.0.0.0/8; key x; // c\n };\n"
      "acl empty { none; };\n"
      "acl 'chain' { !10.9.9.9; trusted; any; };\n"
      "acl trusted { 198.51.100.1; };\n";
  auto acls = parseBindACLs(text);
  // parseBindACLs keeps addresses and networks only, so ACLs left with none of them, here empty
  // and chain, are not in the table. Names are stored in lower case without quotes, which is why
  // "Trusted" and trusted are one entry. The token table keeps every element, denials included, in
  // order.
  EXPECT_EQ(acls, (BindACLTable{{"trusted", {"198.51.100.1"}}})) << "later ACL of the same name wins";
  auto tokens = parseBindACLTokens(text);
  EXPECT_EQ(tokens["chain"], (List{"!10.9.9.9", "trusted", "any"}));
  EXPECT_EQ(tokens["empty"], (List{"none"}));
  EXPECT_EQ(parseBindACLs("acl t { 192.0.2.1; 2001:DB8::0:1, 10.0.0.0/8; key x; };")["t"],
            (List{"192.0.2.1", "2001:db8::1", "10.0.0.0/8"}));
}

TEST(AuditText, WorldAccessFollowsACLsFiveLevelsDeep) {
  // acls ACLs nested, the last holding any.
  auto chain = [](int acls) {
    std::string text;
    for (int i = 0; i + 1 < acls; i++) text += "acl a" + std::to_string(i) + " { a" + std::to_string(i + 1) + "; };\n";
    text += "acl a" + std::to_string(acls - 1) + " { any; };\n";
    return parseBindACLTokens(text);
  };
  EXPECT_TRUE(tokensAllowWorld({"a0"}, chain(5)));
  EXPECT_FALSE(tokensAllowWorld({"a0"}, chain(6)));
  EXPECT_TRUE(tokensAllowWorld({"\"ANY\""}, {}));
  EXPECT_TRUE(tokensAllowWorld({"::/0"}, {}));
  EXPECT_FALSE(tokensAllowWorld({"!any", "localhost"}, {}));
}

TEST(AuditText, NodePresence) {
  const List entries{"192.0.2.1", "2001:db8::1", "10.0.0.0/8", "bogus/99"};
  EXPECT_EQ(missingNodeIPs(entries, {" 192.0.2.1 ", "2001:0DB8:0:0:0:0:0:1", "10.4.5.6", "not-an-ip", "192.0.2.2",
                                     "::ffff:198.51.100.9"}),
            (List{"192.0.2.2", "198.51.100.9"}));
  EXPECT_TRUE(allIPsPresent(entries, {"10.1.1.1", "host.example"}));
  EXPECT_FALSE(allIPsPresent(entries, {"10.1.1.1", "192.0.2.3"}));
}

TEST(AuditText, BlocksAnywhereInTheText) {
  const std::string text =
      "options { allow-transfer { 192.0.2.1; xfr; }; };\n"
      "zone \"z\" { ALLOW-TRANSFER { 2001:DB8::5; any; 10.0.0.0/8; }; };\n"
      "view v { allow-transfer { key k; { 192.0.2.9; }; 192.0.2.10; }; };\n";
  BindACLTable acls{{"xfr", {"198.51.100.1"}}};
  EXPECT_EQ(extractBindBlockIPs(text, "allow-transfer", acls),
            (List{"192.0.2.1", "198.51.100.1", "2001:db8::5", "10.0.0.0/8", "192.0.2.9"}))
      << "a nested block ends the scan at its first closing brace";
  EXPECT_EQ(findACLNameInBlock(text, "allow-transfer"), "xfr");
  // The first word that is neither an address nor built in is taken as the ACL name, so a key
  // clause yields the word key itself.
  EXPECT_EQ(findACLNameInBlock("allow-transfer { key xfr; };", "allow-transfer"), "key");
  EXPECT_EQ(findACLNameInBlock("allow-transfer { any; localhost; 10.0.0.0/8; };", "allow-transfer"), "");
  EXPECT_EQ(findACLNameInTokens({" none", "192.0.2.1", "10.0.0.0/8", "trusted"}), "trusted");
}

TEST(AuditText, RecursionACLAndEntryLists) {
  // allow-query-cache is preferred although allow-query stands before it.
  EXPECT_EQ(effectiveRecursionACL("allow-query { any; }; allow-query-cache { x; };"),
            (std::pair<std::string, List>{"allow-query-cache", {"x"}}));
  EXPECT_EQ(effectiveRecursionACL("recursion yes;"),
            (std::pair<std::string, List>{"the built-in default", {"localnets", "localhost"}}));
  EXPECT_EQ(formatBindEntries({"a", "b", "c", "d", "e", "f"}), "a; b; c; d; e; f");
  // Six entries are the most that are written out; of eight, the last two are only counted.
  EXPECT_EQ(formatBindEntries({"a", "b", "c", "d", "e", "f", "g", "h"}), "a; b; c; d; e; f; … +2 more");
  for (std::string yes : {"yes", " TRUE", "1"}) EXPECT_TRUE(isBindYes(yes)) << yes;
  for (std::string no : {"no", "false", "0", "explicit", ""}) EXPECT_FALSE(isBindYes(no)) << no;
}
