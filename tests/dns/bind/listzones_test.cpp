#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include "dns/bind/backend.h"
#include "logging/logging.h"
#include "testutil/tempdir.h"

namespace bind = vodarurer::dns::bind;
using vodarurer::logging::Capture;
using vodarurer::testutil::TempDir;
using Zones = std::vector<std::string>;

namespace {

struct Listing {
  Zones zones;
  bool complete;
  std::string log;
};

Listing list(const std::string& conf, const std::string& view = "", const Zones& exclude = {}) {
  Capture log;
  auto b = bind::New(conf, view, exclude);
  Listing l;
  l.zones = b->ListLocalZones();
  l.complete = b->LastListingComplete();
  l.log = log.text();
  return l;
}

}  // namespace

TEST(ListLocalZones, FindsZonesThroughCommentsAndIncludesInPlace) {
  TempDir dir;
  dir.write("zones/b.conf", "zone \"b2.example\" { type slave; masters { 192.0.2.1; }; };\n");
  dir.write("zones/a.conf", "zone \"a1.example\" {\n  type master;\n  file \"a1\";\n};\n");
  dir.write("zones/skip.txt", "zone \"not-matched.example\" {};\n");
  dir.write("rel.conf", "zone\n\"Rel.Example.\"\nIN\n{ type forward; };\n");
  std::string conf = dir.write("named.conf", R"(options { directory "/var/cache/bind"; };
// zone "line-comment.example" { };
# zone "hash-comment.example" { };
/* zone "block.example" {
   }; */
zone "first.example" IN { type master; file "x"; };
include "zones/*.conf";
include "rel.conf";
include "missing.conf";
zone "stub.example" { type stub; masters { 192.0.2.1; }; }; // trailing
zone "first.example" { type master; };
zone "FIRST.example" { type master; };
zone "localhost" { type master; file "db.local"; };
zone "." { type hint; file "root.hints"; };
zone "hint.example" { type hint; };
response-policy { zone "rpz.example"; };
)");
  auto l = list(conf);
  EXPECT_EQ(l.zones, (Zones{"first.example", "a1.example", "b2.example", "Rel.Example", "stub.example",
                            "FIRST.example", "hint.example"}));
  EXPECT_TRUE(l.complete);
  EXPECT_EQ(l.log, "[bind] no views detected; listing zones from global scope\n");  // a missing include is silent
}

TEST(ListLocalZones, IncludeWithBlankBeforeSemicolonIsNotFollowed) {
  TempDir dir;
  dir.write("inc.conf", "zone \"inc.example\" {};\n");
  std::string conf = dir.write("named.conf", "include \"inc.conf\" ;\nINCLUDE \"inc.conf\";\n");
  EXPECT_EQ(list(conf).zones, Zones{"inc.example"});  // only through the upper-case line
  std::string loose = dir.write("loose.conf", "include \"inc.conf\" ;\n");
  EXPECT_EQ(list(loose).zones, Zones{});
}

TEST(ListLocalZones, UnreadableIncludeMakesTheListingIncomplete) {
  TempDir dir;
  // Root reads any file regardless of its mode; a directory opens but cannot
  // be read, which is what an unreadable include looks like to the walk.
  ASSERT_EQ(::mkdir(dir.file("broken.conf").c_str(), 0755), 0);
  std::string conf =
      dir.write("named.conf", "zone \"a.example\" {};\ninclude \"broken.conf\";\nzone \"b.example\" {};\n");
  auto l = list(conf);
  EXPECT_EQ(l.zones, (Zones{"a.example", "b.example"}));
  EXPECT_FALSE(l.complete);
  EXPECT_NE(l.log.find(fmt::format("[bind][error] cannot read {}: read {}: is a directory — zones in this file will "
                                   "be missing from the listing this pass",
                                   dir.file("broken.conf"), dir.file("broken.conf"))),
            std::string::npos)
      << l.log;
}

TEST(ListLocalZones, MissingTopLevelFileOrEmptyPathIsIncomplete) {
  TempDir dir;
  auto missing = list(dir.file("nope.conf"));
  EXPECT_TRUE(missing.zones.empty());
  EXPECT_FALSE(missing.complete);
  EXPECT_NE(missing.log.find("cannot read " + dir.file("nope.conf") + ": open "), std::string::npos);

  auto empty = list("  ");
  EXPECT_TRUE(empty.zones.empty());
  EXPECT_FALSE(empty.complete);
  EXPECT_EQ(empty.log, "[bind][error] named_conf_path is empty; zone listing unavailable\n");
}

TEST(ListLocalZones, CompletenessIsPerListing) {
  TempDir dir;
  std::string conf = dir.write("named.conf", "zone \"a.example\" {};\n");
  ::unlink(conf.c_str());
  Capture log;
  auto b = bind::New(conf, "", {});
  b->ListLocalZones();
  EXPECT_FALSE(b->LastListingComplete());
  dir.write("named.conf", "zone \"a.example\" {};\n");
  EXPECT_EQ(b->ListLocalZones(), Zones{"a.example"});
  EXPECT_TRUE(b->LastListingComplete());
}

TEST(ListLocalZones, SelfIncludeAndCycleAreReadOnce) {
  TempDir dir;
  dir.write("b.conf", "zone \"b.example\" {};\ninclude \"named.conf\";\n");
  std::string conf = dir.write("named.conf", "zone \"a.example\" {};\ninclude \"named.conf\";\ninclude \"b.conf\";\n");
  auto l = list(conf);
  EXPECT_EQ(l.zones, (Zones{"a.example", "b.example"}));
  EXPECT_TRUE(l.complete);
  EXPECT_NE(l.log.find(fmt::format("[bind][warn] skipping already visited include source=\"{}\" target=\"{}\"", conf,
                                   conf)),
            std::string::npos)
      << l.log;
  EXPECT_NE(l.log.find(fmt::format("source=\"{}\" target=\"{}\"", dir.file("b.conf"), conf)), std::string::npos);
}

TEST(ListLocalZones, SymlinkedIncludeIsTheSameFile) {
  TempDir dir;
  std::string real = dir.write("real.conf", "zone \"r.example\" {};\n");
  ASSERT_EQ(::symlink(real.c_str(), dir.file("link.conf").c_str()), 0);
  std::string conf = dir.write("named.conf", "include \"real.conf\";\ninclude \"./link.conf\";\n");
  auto l = list(conf);
  EXPECT_EQ(l.zones, Zones{"r.example"});
  EXPECT_NE(l.log.find("skipping already visited include"), std::string::npos);
}

TEST(ListLocalZones, StopsBelowTheDepthLimitAndStaysComplete) {
  TempDir dir;
  // f0 (named.conf, depth 0) ... f65 (depth 65): 66 files.
  for (int i = 0; i <= 65; i++) {
    std::string next = i < 65 ? fmt::format("include \"f{}.conf\";\n", i + 1) : "";
    dir.write(fmt::format("f{}.conf", i), fmt::format("zone \"z{}.example\" {{}};\n{}", i, next));
  }
  auto l = list(dir.file("f0.conf"));
  ASSERT_EQ(l.zones.size(), 65u);
  EXPECT_EQ(l.zones.back(), "z64.example");
  EXPECT_TRUE(l.complete);
  EXPECT_NE(l.log.find(fmt::format("[bind][warn] maximum include recursion depth reached at \"{}\" (depth=65)",
                                   dir.file("f65.conf"))),
            std::string::npos)
      << l.log;
}

TEST(ListLocalZones, ActiveViewKeepsOnlyItsZones) {
  TempDir dir;
  dir.write("internal.conf", "zone \"in-file.example\" { type master; };\n");
  std::string conf = dir.write("named.conf", R"(zone "global.example" { };
view "internal" {
  match-clients { 10.0.0.0/8; };
  zone "shared.example" { type master; file "a"; };
  include "internal.conf";
  zone "in.example" {
    type master;
  };
};
view "external" {
  zone "shared.example" { type master; file "b"; };
  zone "out.example" { };
};
)");
  EXPECT_EQ(list(conf, "internal").zones, (Zones{"shared.example", "in-file.example", "in.example"}));
  EXPECT_EQ(list(conf, "external").zones, (Zones{"shared.example", "out.example"}));
  // Without a configured view the selection picks "internal".
  EXPECT_EQ(list(conf, "").zones, (Zones{"shared.example", "in-file.example", "in.example"}));
}

TEST(ListLocalZones, ViewOpeningAndClosingLinesHideTheirZones) {
  TempDir dir;
  std::string conf = dir.write("named.conf",
                               "view \"v\" { zone \"same-line.example\" {};\n"
                               "zone \"inside.example\" {};\n"
                               "zone \"closing.example\" {}; };\n"
                               "zone \"after.example\" {};\n");
  EXPECT_EQ(list(conf, "v").zones, Zones{"inside.example"});
}

TEST(ListLocalZones, OverlongLineEndsTheFileButNotTheListing) {
  TempDir dir;
  dir.write("long.conf", "zone \"before.example\" {};\n// " + std::string((1 << 20) + 10, 'x') +
                             "\nzone \"after.example\" {};\n");
  std::string conf = dir.write("named.conf", "include \"long.conf\";\nzone \"top.example\" {};\n");
  auto l = list(conf);
  EXPECT_EQ(l.zones, (Zones{"before.example", "top.example"}));
  EXPECT_TRUE(l.complete);
  EXPECT_NE(l.log.find("[bind][parse_error] parser=strip_comments err="), std::string::npos);
}

TEST(ListLocalZones, ConfiguredExclusions) {
  TempDir dir;
  std::string conf = dir.write("named.conf",
                               "zone \"db.internal\" {};\nzone \"internal\" {};\nzone \"keep.example\" {};\n"
                               "zone \"Internal.Example\" {};\n");
  EXPECT_EQ(list(conf, "", {"*.internal", "internal.example."}).zones, (Zones{"internal", "keep.example"}));
}
