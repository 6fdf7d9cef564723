// The listing reads what BIND reads: small configurations of each shape
// that real configurations use, each checked against "named-checkconf -l".
#include <gtest/gtest.h>

#include <map>

#include "checkconf_zones.h"
#include "dns/bind/backend.h"
#include "logging/logging.h"
#include "testutil/tempdir.h"

namespace bind = vodarurer::dns::bind;
using vodarurer::logging::Capture;
using vodarurer::testutil::checkconfZones;
using vodarurer::testutil::listable;
using vodarurer::testutil::TempDir;
using Zones = std::vector<std::string>;

namespace {

// "@D@" stands for the temporary directory, "@R@" for the same path
// relative to "/".
std::string filled(std::string text, const std::string& dir) {
  // Neither value may contain a marker, or the inner loop, which searches from the start again
  // after each replacement, would never end. For the directory "/tmp/t" the second value is
  // "tmp/t".
  for (auto [mark, value] : {std::pair<std::string, std::string>{"@D@", dir}, {"@R@", dir.substr(1)}}) {
    for (std::size_t at; (at = text.find(mark)) != std::string::npos;) text.replace(at, mark.size(), value);
  }
  return text;
}

// Ends without the semicolon, so that a case can put white space or a newline between the brace
// and its terminator.
const char* kZone = "{ type primary; file \"z.db\"; }";

// The files are keyed by their path below the temporary directory, and their texts still hold the
// markers.
struct Case {
  const char* name;
  std::map<std::string, std::string> files;  // named.conf first among them
  Zones expected;  // of the first view BIND lists, to show what the case is about
};

}  // namespace

TEST(BindFidelity, ListingEqualsNamedCheckconf) {
  // A std::string, because the cases join it to literals with +, which two plain character
  // pointers do not allow.
  const std::string z = kZone;
  // Wrong readings are given something to find: "ext.example" sits in a file included only from a
  // comment, and "wrong.example" in a named.conf.local outside the working directory. In the
  // relative-include case early.conf precedes the directory option and so is taken from "/", while
  // later includes resolve in work/. kasp-fips.conf is also looked up from there, not from the
  // folder of the file that includes it.
  const Case cases[] = {
      {"a view inside a comment is no view",
       {{"named.conf", "options { directory \"@D@\"; };\n"
                       "/* view \"external\" { include \"@D@/external.conf\"; }; */\n"
                       "// view \"x\" {\n# view \"y\" {\nzone \"a.example\" " + z + ";\n"},
        {"external.conf", "zone \"ext.example\" " + z + ";\n"}},
       {"a.example"}},
      {"view names unquoted, with a class, the brace on a later line",
       {{"named.conf", "view internal {\n zone \"in.example\" " + z + ";\n};\n"
                       "view \"ext\" IN { zone \"ext.example\" " + z + "; };\n"
                       "view \"localhost_resolver\"\n{\n zone \"lr.example\" " + z + ";\n};\n"
                       "view \"ch\" ch { zone \"ch.example\" ch " + z + "; };\n"}},
       {"in.example"}},
      {"zone names unquoted",
       {{"named.conf", "zone example.com " + z + ";\nzone Example.NET. IN " + z + ";\n"}},
       {"example.com", "Example.NET"}},
      {"relative includes follow the directory named works in",
       {{"named.conf", "include \"@R@/early.conf\";\noptions { directory \"@D@/work\"; };\n"
                       "include \"named.conf.local\";\ninclude \"policies/kasp.conf\";\n"},
        {"early.conf", "zone \"early.example\" " + z + ";\n"},
        {"work/named.conf.local", "zone \"local.example\" " + z + ";\n"},
        {"named.conf.local", "zone \"wrong.example\" " + z + ";\n"},
        {"work/policies/kasp.conf", "include \"policies/kasp-fips.conf\";\n"},
        {"work/policies/kasp-fips.conf", "zone \"fips.example\" " + z + ";\n"}},
       {"early.example", "local.example", "fips.example"}},
      {"a relative directory is taken from where named starts",
       {{"named.conf", "options { directory \"@R@/work\"; };\ninclude \"local.conf\";\n"},
        {"work/local.conf", "zone \"rel.example\" " + z + ";\n"}},
       {"rel.example"}},
      {"quoted strings are opaque to comments",
       {{"named.conf", "include \"@D@/zones/*.conf\";\nzone \"b.example\" " + z + "; /* partner */\n"
                       "include \"@D@/a#b/x//y.conf\"; # end\n"},
        {"zones/one.conf", "zone \"one.example\" " + z + ";\n"},
        {"a#b/x/y.conf", "zone \"hash.example\" " + z + ";\n"}},
       {"one.example", "b.example", "hash.example"}},
      {"statement shapes",
       {{"named.conf", "options { directory \"@D@\"; };\ninclude \"s.conf\" ;\n"
                       "view \"v\" { zone \"open.example\" " + z + ";\n"
                       "zone \"a.example\" " + z + "; zone \"b.example\" " + z + ";\n"
                       "include \"in-view.conf\"; zone \"close.example\" " + z + "; };\n"},
        {"s.conf", "acl trusted { 10.0.0.0/8; };\n"},
        {"in-view.conf", "zone \"inc.example\"\n" + z + "\n;\n"}},
       {"open.example", "a.example", "b.example", "inc.example", "close.example"}},
      {"a file included from two views",
       {{"named.conf", "options { directory \"@D@\"; };\n"
                       "view \"internal\" { include \"shared.conf\"; zone \"in.example\" " + z + "; };\n"
                       "view \"external\" { include \"shared.conf\"; };\n"},
        {"shared.conf", "zone \"shared.example\" " + z + ";\n"}},
       {"shared.example", "in.example"}},
      {"old loopback zones are never listed",
       {{"named.conf", "zone \"localhost\" " + z + ";\nzone \"0.0.127.in-addr.arpa\" " + z + ";\n"
                       "zone \"localdomain\" " + z + ";\n"
                       "zone \"0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.ip6.arpa\" " + z + ";\n"
                       "zone \"1.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.IP6.INT\" " + z + ";\n"
                       "zone \"0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.IP6.INT\" " + z + ";\n"
                       "zone \"served.example\" " + z + ";\n"}},
       {"served.example"}},
  };
  // A fresh directory for each case, so that a file left by one, such as named.conf.local, cannot
  // satisfy an include of another.
  for (const auto& c : cases) {
    TempDir dir;
    for (const auto& [name, text] : c.files) dir.write(name, filled(text, dir.path()));
    const std::string conf = dir.file("named.conf");
    auto bindZones = checkconfZones(conf);
    // A configuration BIND refuses has no listing to compare with, so the case itself would be
    // wrong.
    ASSERT_TRUE(bindZones.accepted) << c.name << "\n" << bindZones.output;
    // Without a view the loop below would check nothing, and front() at the end would have no
    // element to return.
    ASSERT_FALSE(bindZones.views.empty()) << c.name;
    // A new backend for each view: the case with one file included twice must give
    // "shared.example" in both views, though "in.example" only in the first.
    for (const auto& view : bindZones.views) {
      Capture log;
      auto backend = bind::New(conf, view == "_default" ? "" : view, {});
      // Both sides are vectors, so order and repetitions count as well as the names.
      EXPECT_EQ(backend->ListLocalZones(), listable(bindZones.zones[view])) << c.name << ", view " << view;
      // Asked separately, because a listing that gave up on some file could still happen to hold
      // the right names.
      EXPECT_TRUE(backend->LastListingComplete()) << c.name << "\n" << log.text();
    }
    // Ties the checker's result to names written by hand. Agreement between the two readers alone
    // would not show that the case exercises what its title says; with four views, for instance,
    // only "in.example" of the first is expected here.
    EXPECT_EQ(listable(bindZones.zones[bindZones.views.front()]), c.expected) << c.name;
  }
}
