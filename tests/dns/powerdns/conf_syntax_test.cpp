/*
 * Pins how pdns.conf text turns into settings, from a single line up to a main file with its
 * include-dir. parseSetting splits one line into key, value and append mark; logicalLines first
 * joins lines that end in a backslash; readEffectiveSettings puts whole files together over the
 * server's defaults. The first two work on strings in the test, the last on real files in a
 * temporary folder.
 */
#include "dns/powerdns/conf_syntax.h"

#include <gtest/gtest.h>

#include "testutil/tempdir.h"

namespace pdns = vodarurer::dns::powerdns;
using vodarurer::testutil::TempDir;

TEST(ConfSyntax, ReadsALineAsTheServerDoes) {
  struct Case {
    const char* line;
    std::optional<std::string> key;
    std::string value;
    bool append = false;
  };
  const std::vector<Case> cases = {
      {"allow-axfr-ips=10.0.0.1", "allow-axfr-ips", "10.0.0.1"},
      {"  allow-axfr-ips  =  10.0.0.1, 10.0.0.2  ", "allow-axfr-ips", "10.0.0.1, 10.0.0.2"},
      {"allow-axfr-ips+=10.0.0.3", "allow-axfr-ips", "10.0.0.3", true},
      {"allow-axfr-ips += 10.0.0.3 # more", "allow-axfr-ips", "10.0.0.3", true},
      {"also-notify=192.0.2.1\t# nodes", "also-notify", "192.0.2.1"},
      {"also-notify=192.0.2.1#nodes", "also-notify", "192.0.2.1#nodes"},
      {"launch=gsqlite3 # a # b", "launch", "gsqlite3"},
      {"security-poll-suffix=", "security-poll-suffix", ""},
      {"primary", "primary", ""},
      {"allow-axfr-ips=10.0.0.1\r", "allow-axfr-ips", "10.0.0.1"},
      {"# allow-axfr-ips=10.0.0.1", std::nullopt, ""},
      {"   ", std::nullopt, ""},
      {"=10.0.0.1", std::nullopt, ""},
  };
  for (const auto& c : cases) {
    auto setting = pdns::parseSetting(c.line);
    // Past this line both sides are present or both absent, so the check of setting below also
    // covers reading *c.key.
    ASSERT_EQ(setting.has_value(), c.key.has_value()) << c.line;
    if (!setting) continue;
    EXPECT_EQ(setting->key, *c.key) << c.line;
    EXPECT_EQ(setting->value, c.value) << c.line;
    EXPECT_EQ(setting->append, c.append) << c.line;
  }
}

// Lines are read as getline reads them: a continuation with no line after
// it is dropped, and the empty piece after the last line feed is no line.
TEST(ConfSyntax, BackslashJoinsLines) {
  // Five lines become three: a=1 with its continuation, the comment with b=3, and the unfinished
  // d=4.
  const auto logical = pdns::logicalLines(pdns::splitLines("a=1, \\\n  2\n# c \\\nb=3\nd=4 \\"));
  ASSERT_EQ(logical.size(), 3u);
  EXPECT_EQ(logical[0].first, 0u);
  EXPECT_EQ(logical[0].count, 2u);
  // One blank before the backslash and two at the start of the next line all stay, which makes
  // three.
  EXPECT_EQ(logical[0].setting->value, "1,   2");
  EXPECT_FALSE(logical[1].setting.has_value());  // the comment swallowed b=3
  EXPECT_EQ(logical[1].count, 2u);
  EXPECT_TRUE(logical[2].dangling);
  EXPECT_FALSE(logical[2].setting.has_value());

  // The line feed after the backslash makes no difference, since no line follows it.
  for (const char* text : {"d=4\\\n", "d=4\\"}) {
    const auto last = pdns::logicalLines(pdns::splitLines(text));
    ASSERT_EQ(last.size(), 1u) << text;
    EXPECT_TRUE(last[0].dangling) << text;
  }
  const auto completed = pdns::logicalLines(pdns::splitLines("d=4\\\n\n"));
  ASSERT_EQ(completed.size(), 1u);
  EXPECT_EQ(completed[0].setting->key, "d") << "an empty line ends the continuation";
}

// include-dir files ending in .conf, not hidden, read after pdns.conf in
// name order without regard to case; "=" replaces, "+=" adds, to the
// server's default too.
TEST(ConfSyntax, EffectiveSettingsFollowIncludeDirAndDefaults) {
  TempDir dir;
  const std::string conf = dir.write("pdns.conf",
                                     "include-dir=" + dir.file("pdns.d") +
                                         "\nallow-axfr-ips=10.0.0.1\nallow-notify-from+=10.1.0.0/16\nlaunch=gsqlite3\n");
  dir.write("pdns.d/B.conf", "allow-axfr-ips=10.0.0.3\n");
  dir.write("pdns.d/a.conf", "allow-axfr-ips=10.0.0.2\nallow-notify-from+=10.2.0.0/16\nlaunch+=bind\n");
  dir.write("pdns.d/c.txt", "also-notify=192.0.2.1\n");
  dir.write("pdns.d/.hidden.conf", "forward-notify=192.0.2.2\n");
  dir.write("pdns.d/d.conf", "webserver=no\n");

  const auto defaults = pdns::ServerDefaults::builtIn();
  const pdns::ServerReading reading{.files = vodarurer::support::systemFileSystem(), .defaults = defaults};
  auto settings = pdns::readEffectiveSettings(conf, reading);
  ASSERT_TRUE(settings) << settings.error().message();
  EXPECT_EQ(settings->valueOf("allow-axfr-ips"), "10.0.0.3");
  EXPECT_EQ(settings->valueOf("allow-notify-from"), "0.0.0.0/0,::/0, 10.1.0.0/16, 10.2.0.0/16");
  EXPECT_EQ(settings->valueOf("launch"), "gsqlite3, bind");
  // valueOf falls back to the default, while sets tells whether a file gave the key.
  EXPECT_EQ(settings->valueOf("primary"), "no");
  EXPECT_FALSE(settings->sets("primary"));
  EXPECT_FALSE(settings->sets("also-notify"));
  EXPECT_FALSE(settings->sets("forward-notify"));
  // d.conf is read too but sets just webserver, so it is not listed, and launch is not among the
  // managed keys of a.conf.
  ASSERT_EQ(settings->includedManaged.size(), 2u);
  EXPECT_EQ(settings->includedManaged[0].path, dir.file("pdns.d/a.conf"));
  EXPECT_EQ(settings->includedManaged[0].managedKeys, (std::vector<std::string>{"allow-axfr-ips", "allow-notify-from"}));
  EXPECT_EQ(settings->includedManaged[1].path, dir.file("pdns.d/B.conf"));

  // A relative include-dir starts from the server's folder; a missing one adds nothing.
  dir.write("pdns.conf", "include-dir=pdns.d\nallow-axfr-ips=10.0.0.1\n");
  const pdns::ServerReading inDir{.files = reading.files, .defaults = defaults, .startDirectory = dir.path()};
  EXPECT_EQ(pdns::readEffectiveSettings(conf, inDir)->valueOf("allow-axfr-ips"), "10.0.0.3");
  const pdns::ServerReading elsewhere{
      .files = reading.files, .defaults = defaults, .startDirectory = dir.file("empty")};
  // The folder "empty" was never made, so no include-dir is found below it and the main file's
  // value stands.
  EXPECT_EQ(pdns::readEffectiveSettings(conf, elsewhere)->valueOf("allow-axfr-ips"), "10.0.0.1");

  // A missing main file is an error, unlike a missing include-dir.
  EXPECT_FALSE(pdns::readEffectiveSettings(dir.file("missing.conf"), reading));
}
