// The texts zone management writes and recognises: the one-line statements
// of the managed include and the zone statements of named.conf that the
// force variants edit and search.
#include <gtest/gtest.h>

#include "dns/bind/managed_lines.h"
#include "dns/bind/statement_cut.h"
#include "dns/bind/zone_stanzas.h"

namespace bind = vodarurer::dns::bind;

TEST(ManagedLines, StatementAndRecognition) {
  EXPECT_EQ(bind::zoneStatementLine("example.com", "/var/named/example.com.zone"),
            "zone \"example.com\" IN { type master; file \"/var/named/example.com.zone\"; };");
  EXPECT_EQ(bind::includeLine("/etc/vodarurer/zones.managed.conf"), "include \"/etc/vodarurer/zones.managed.conf\";");

  // Lines are read as named reads them: a statement in a comment, or one
  // that does not end, declares nothing.
  struct Case {
    std::string line, zone;
    bool declares;
  } cases[] = {
      {"zone \"Example.COM.\" IN { type master; file \"/x\"; };", "example.com", true},
      {"zone a.test { type master; };", "a.test", true},
      {"  ZONE \"a.test\"   in{", "a.test", false},
      {"// zone \"a.test\" IN { };", "a.test", false},
      {"/* zone \"a.test\" IN { }; */", "a.test", false},
      {"zone \"b.test\" IN { };", "a.test", false},
      {"include \"x\";", "a.test", false},
  };
  for (const auto& c : cases) EXPECT_EQ(bind::declaresZone(c.line, c.zone), c.declares) << c.line;

  auto entry = bind::parseManagedLine(" zone  \"A.test\" in {type   MASTER;file \"rel/a\\\".zone\" ;};  ");
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry->name, "A.test");
  EXPECT_EQ(entry->file, "rel/a\".zone");
  entry = bind::parseManagedLine("zone \"a.test\" IN { type primary; };");
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry->file, "");
}

TEST(ManagedLines, UnsafeStanzaValues) {
  struct Case {
    std::string text;
    std::optional<std::string> reason;
  } cases[] = {
      {"/var/named/a.zone", std::nullopt},
      {"/var/na\"med/a;\n", "quote"},
      {"/var/named\r/a;", "newline"},
      {"/var/named;/a", "semicolon"},
      // named reads "\z" as "z": the statement would name another file.
      {"/var/na\\med/a.zone", "backslash"},
  };
  for (const auto& c : cases) EXPECT_EQ(bind::bindStanzaUnsafeValue(c.text), c.reason) << c.text;
}

TEST(ZoneStanzas, WholeStatementsOutsideComments) {
  const std::string conf =
      "options { directory \"/var/named\"; };\n"
      "// zone \"old.test\" IN { type master; file \"old.zone\"; };\n"
      "/* zone \"a.test\" { file \"commented.zone\"; }; */\n"
      "zone \"a.test\" {\n"
      "  type primary;\n"
      "  allow-transfer { 127.0.0.2; };  # brace in a comment: }\n"
      "  update-policy { grant \"k\" zonesub any; };\n"
      "  file \"zones/a{1}.zone\";\n"
      "};\n"
      "view \"inside\" {\n"
      "  zone \"B.test.\" IN { type secondary; masters { 192.0.2.1; }; };\n"
      "};\n"
      "dlz \"x\" { zone \"not.a.zone\" { }; };\n"
      "zone \"broken.test\" { type master;\n";
  auto stanzas = bind::findZoneStanzas(conf);
  ASSERT_EQ(stanzas.size(), 2u);  // the unterminated one at the end is no statement
  EXPECT_EQ(stanzas[0].name, "a.test");
  const std::string whole = conf.substr(stanzas[0].start, stanzas[0].end - stanzas[0].start);
  EXPECT_TRUE(whole.starts_with("zone \"a.test\" {\n"));
  EXPECT_TRUE(whole.ends_with("file \"zones/a{1}.zone\";\n};"));
  EXPECT_EQ(stanzas[1].name, "B.test.");
}

TEST(ZoneStanzas, RemovalLeavesTheTextAsIfNeverWritten) {
  struct Case {
    std::string conf;
    std::optional<std::string> without;
  } cases[] = {
      // Whole lines go, with one of the blank lines around them; a text
      // without a final line feed keeps none.
      {"options { };\n\nzone \"A.Test\" IN {\n  type master;\n  file \"/var/named/a.test.zone\";\n};\n\n"
       "zone \"b.test\" IN { type master; file \"/b\"; };\nzone \"a.test\" in { type master; file \"/again\"; };",
       "options { };\n\nzone \"b.test\" IN { type master; file \"/b\"; };"},
      {"view \"v\" {\n    zone a.test { };\r\n};\n", "view \"v\" {\n};\n"},
      // On a line shared with other statements, only the statement and the
      // blanks between.
      {"zone a.test { };  zone b.test { };\n", "zone b.test { };\n"},
      {"zone b.test { };  zone a.test { };  \n", "zone b.test { };\n"},
      // The name is compared as a zone's: case, quotes and a trailing dot
      // make no difference; a statement in a comment is none.
      {"zone \"a.test.\" IN { };\nzone A.Test { };\n", ""},
      {"// zone \"a.test\" IN { };\n", std::nullopt},
      // ... in wire form, as named reads it: an escaped dot is part of a
      // label, a decimal escape a byte.
      {"zone \"a\\.test\" { };\n", std::nullopt},
      {"zone \"\\097.test\" { };\nzone \"\\065\\.test\" { };\n", "zone \"\\065\\.test\" { };\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(bind::removeZoneStanzas(c.conf, "a.test"), c.without) << c.conf;
}

// A statement appended and cut out again gives back every byte, blanks and
// line ends at the end of the file included.
TEST(ZoneStanzas, AppendedStatementsGoWithoutATrace) {
  const std::string a = bind::zoneStatementLine("a.test", "/var/named/a.test.zone");
  const std::string b = bind::zoneStatementLine("b.test", "/var/named/b.test.zone");
  for (const std::string original : {"", "options { };", "options { };\n", "options { };\n  \n\n\n",
                                     "options { };\r\n\t", "options { }; // the last line"}) {
    const std::string one = bind::appendStatement(original, a);
    EXPECT_EQ(bind::findZoneStanzas(one).size(), 1u) << original;
    EXPECT_EQ(bind::removeZoneStanzas(one, "a.test"), original);
    const std::string two = bind::appendStatement(one, b);
    EXPECT_EQ(bind::removeZoneStanzas(*bind::removeZoneStanzas(two, "a.test"), "b.test"), original);
  }
}
