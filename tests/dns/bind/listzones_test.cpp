/*
 * Checks which zones ListLocalZones gives for a named configuration, in which order, and whether
 * the listing counts as complete. Most tests write files into a temporary directory and call
 * list(), which builds a backend, lists once, and then takes the completeness flag and the log.
 * The flag belongs to the latest listing, so it has to be read after it. An incomplete listing
 * still holds the zones that could be read, and the log tells why it is incomplete. The process
 * runner reports no running named, so one on the machine cannot change the outcome.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include <fmt/format.h>

#include "dns/bind/backend.h"
#include "dns/bind/include_walker.h"
#include "logging/logging.h"
#include "testutil/fake_processes.h"
#include "testutil/fake_clock.h"
#include "testutil/fake_runner.h"
#include "testutil/memory_files.h"
#include "testutil/tempdir.h"

namespace bind = vodarurer::dns::bind;
using vodarurer::logging::Capture;
using vodarurer::testutil::MemoryFiles;
using vodarurer::testutil::NoProcesses;
using vodarurer::testutil::TempDir;
using Zones = std::vector<std::string>;

namespace {

// Owns its strings, so a test can look at them after the backend and the log capture inside list()
// are gone.
struct Listing {
  Zones zones;
  bool complete;
  std::string log;
};

Listing list(const std::string& conf, const std::string& view = "", const Zones& exclude = {}) {
  // Has to exist before the backend is built and until log.text() is taken, so that nothing logged
  // in between is missed.
  Capture log;
  NoProcesses none;
  // The files were written a moment ago; read as a server's that stood still.
  static const vodarurer::testutil::LaterWallClock later;
  auto b = bind::New(conf, view, exclude, {.runner = none.runner, .wallClock = later});
  Listing l;
  l.zones = b->ListLocalZones().strings();
  l.complete = b->LastListingComplete();
  l.log = log.text();
  return l;
}

// The options statement that makes relative paths point into the directory.
std::string workIn(const TempDir& dir) { return "options { directory \"" + dir.path() + "\"; };\n"; }

}  // namespace

TEST(ListLocalZones, FindsZonesThroughCommentsAndIncludesInPlace) {
  TempDir dir;
  // The pattern's matches are read last first, so the zone of b.conf is expected before that of
  // a.conf.
  dir.write("zones/b.conf", "zone \"b2.example\" { type slave; masters { 192.0.2.1; }; };\n");
  dir.write("zones/a.conf", "zone \"a1.example\" {\n  type master;\n  file \"a1\";\n};\n");
  dir.write("zones/skip.txt", "zone \"not-matched.example\" {};\n");
  // The statement runs over four lines and the name ends in a dot: the listing drops the dot and
  // keeps the capitals, giving Rel.Example.
  dir.write("rel.conf", "zone\n\"Rel.Example.\"\nIN\n{ type forward; };\n");
  std::string conf = dir.write("named.conf", workIn(dir) + R"(// zone "line-comment.example" { };
# zone "hash-comment.example" { };
/* zone "block.example" {
   }; */
zone "first.example" IN { type master; file "x"; };
include "zones/*.conf";
include "rel.conf";
zone "stub.example" { type stub; masters { 192.0.2.1; }; }; // trailing
zone "first.example" { type master; };
zone "FIRST.example" { type master; };
zone "localhost" { type master; file "db.local"; };
zone "." { type hint; file "root.hints"; };
zone "hint.example" { type hint; };
response-policy { zone "rpz.example"; };
)");
  auto l = list(conf);
  // Zones of included files stand where the include stands. The second first.example is dropped as
  // a duplicate, while FIRST.example stays because names are compared with their case. The zone's
  // type does not decide: slave, stub, forward and hint zones are listed, but localhost, the root
  // zone and the zone named inside response-policy are not.
  EXPECT_EQ(l.zones, (Zones{"first.example", "b2.example", "a1.example", "Rel.Example", "stub.example",
                            "FIRST.example", "hint.example"}));
  EXPECT_TRUE(l.complete);
  // The whole log is compared, so zones that are left out or repeated must not add lines of their
  // own.
  EXPECT_EQ(l.log, "[bind] no views detected; listing zones from global scope\n");
}

// named refuses a configuration whose include names nothing: the zones of
// that file are not gone, the configuration is being rewritten or is read
// from the wrong place. Removals are held.
TEST(ListLocalZones, AnIncludeNamedCannotFindHoldsRemovals) {
  TempDir dir;
  // An absolute path, a relative path and a pattern without matches. The second member is the path
  // the warning must show, with relative ones joined to the directory from the options statement.
  struct Case {
    std::string include, path;
  } cases[] = {
      {dir.file("gone.conf"), dir.file("gone.conf")},
      {"rel/gone.conf", dir.file("rel/gone.conf")},
      {"zones/*.conf", dir.file("zones/*.conf")},
  };
  for (const auto& c : cases) {
    const std::string conf = dir.write("named.conf", workIn(dir) + "zone \"a.example\" {};\ninclude \"" + c.include +
                                                         "\";\nzone \"b.example\" {};\n");
    auto l = list(conf);
    // The zone after the include is listed too: a missing file does not end the reading of the
    // file that names it.
    EXPECT_EQ(l.zones, (Zones{"a.example", "b.example"})) << c.include;
    EXPECT_FALSE(l.complete) << c.include;
    EXPECT_NE(l.log.find(fmt::format("[bind][warn] include \"{}\" in \"{}\" not found (read as {}) — named would not "
                                     "load this configuration; the listing is incomplete and removals are held",
                                     c.include, conf, c.path)),
              std::string::npos)
        << l.log;
  }
}

TEST(ListLocalZones, StatementShapesNamedAccepts) {
  TempDir dir;
  dir.write("inc.conf", "zone \"inc.example\" {};\n");
  dir.write("sub/two.conf", "zone \"two.example\" {};\n");
  // Comment markers inside strings are text; a comment after a string is a
  // comment; statements share lines; names need no quotes.
  std::string conf = dir.write("named.conf", workIn(dir) +
                                                 "include \"inc.conf\" ;\n"
                                                 "zone \"a\" {}; zone b.example IN {}; zone \"c#d\" {};\n"
                                                 "include \"sub/*.conf\"; /* partner */ zone \"e\" {};\n"
                                                 "zone f // a comment\n { type primary; };\n");
  auto l = list(conf);
  // The "#" in "c#d" does not start a comment, since it is inside a string. The zone two.example
  // comes before e although both statements share a line, because the include is followed before
  // the rest of that line is read.
  EXPECT_EQ(l.zones, (Zones{"inc.example", "a", "b.example", "c#d", "two.example", "e", "f"}));
  EXPECT_TRUE(l.complete) << l.log;
}

TEST(ListLocalZones, RelativePathsFollowTheDirectoryNamedWorksIn) {
  TempDir dir;
  dir.write("work/named.conf.local", "zone \"local.example\" {};\ninclude \"policies/kasp.conf\";\n");
  // This file is itself in policies/ and still writes "policies/" in its include. Taken from the
  // including file's directory, the path would be work/policies/policies/kasp-fips.conf, which
  // does not exist.
  dir.write("work/policies/kasp.conf", "include \"policies/kasp-fips.conf\";\n");
  dir.write("work/policies/kasp-fips.conf", "zone \"fips.example\" {};\n");
  // Has the same name as the file in work/. If relative paths were taken from the directory of
  // named.conf, this zone would be listed instead of local.example.
  dir.write("conf/named.conf.local", "zone \"beside-named-conf.example\" {};\n");
  std::string conf = dir.write("conf/named.conf", "options { directory \"" + dir.file("work") +
                                                      "\"; };\ninclude \"named.conf.local\";\n");
  auto l = list(conf);
  EXPECT_EQ(l.zones, (Zones{"local.example", "fips.example"}));
  EXPECT_TRUE(l.complete);
  NoProcesses none;
  // The health check has to resolve relative paths as the listing does, or it would report files
  // as missing that the listing has just read.
  EXPECT_TRUE(bind::New(conf, "", {}, {.runner = none.runner})->HealthCheck().has_value());
}

TEST(ListLocalZones, UnreadableIncludeMakesTheListingIncomplete) {
  TempDir dir;
  // Root reads any file regardless of its mode; a directory opens but cannot
  // be read, which is what an unreadable include looks like to the walk.
  ASSERT_EQ(::mkdir(dir.file("broken.conf").c_str(), 0755), 0);
  std::string conf = dir.write("named.conf", workIn(dir) +
                                                 "zone \"a.example\" {};\ninclude \"broken.conf\";\nzone \"b.example\" {};\n");
  auto l = list(conf);
  // The failed include costs the zones of its own file alone; b.example, which follows it, is
  // still listed.
  EXPECT_EQ(l.zones, (Zones{"a.example", "b.example"}));
  EXPECT_FALSE(l.complete);
  EXPECT_NE(l.log.find(fmt::format("[bind][error] cannot read {}: read {}: is a directory — zones in this file will "
                                   "be missing from the listing this pass",
                                   dir.file("broken.conf"), dir.file("broken.conf"))),
            std::string::npos)
      << l.log;
}

TEST(ListLocalZones, TextThatDoesNotReadAsConfigurationIsIncomplete) {
  TempDir dir;
  dir.write("open-string.conf", "zone \"x.example\" {};\nzone \"y.example {};\n");
  std::string conf = dir.write("named.conf", workIn(dir) + "zone \"a.example\" {};\ninclude \"open-string.conf\";\n");
  auto l = list(conf);
  // What was read before the text breaks off is kept: x.example is a finished statement, while the
  // name y.example never gets its closing quote.
  EXPECT_EQ(l.zones, (Zones{"a.example", "x.example"}));
  EXPECT_FALSE(l.complete);
  EXPECT_NE(l.log.find(fmt::format("[bind][parse_error] parser=list_local_zones source=\"{}\" err=unterminated "
                                   "quoted string",
                                   dir.file("open-string.conf"))),
            std::string::npos)
      << l.log;
  // One brace too many and one too few, with no string or comment left open: either is enough to
  // make the listing incomplete.
  EXPECT_FALSE(list(dir.write("stray.conf", "zone \"a.example\" {}; };\n")).complete);
  EXPECT_FALSE(list(dir.write("unclosed.conf", "zone \"a.example\" {\n")).complete);
}

TEST(ListLocalZones, MissingTopLevelFileOrEmptyPathIsIncomplete) {
  TempDir dir;
  auto missing = list(dir.file("nope.conf"));
  EXPECT_TRUE(missing.zones.empty());
  EXPECT_FALSE(missing.complete);
  EXPECT_NE(missing.log.find("cannot read " + dir.file("nope.conf") + ": open "), std::string::npos);

  // A path of blanks counts as empty. The log has this one line, with no attempt to open a file
  // called "  ".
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
  NoProcesses none;
  // Both listings use this one backend, which list() would not allow because it builds a new one
  // per call. A flag left over from the failed first listing would show in the second.
  auto b = bind::New(conf, "", {}, {.runner = none.runner});
  b->ListLocalZones();
  EXPECT_FALSE(b->LastListingComplete());
  dir.write("named.conf", "zone \"a.example\" {};\n");
  EXPECT_EQ(b->ListLocalZones(), Zones{"a.example"});
  EXPECT_TRUE(b->LastListingComplete());
}

TEST(ListLocalZones, SelfIncludeAndCycleAreReadOnce) {
  TempDir dir;
  // Closes the cycle: named.conf includes b.conf, which includes named.conf again.
  dir.write("b.conf", "zone \"b.example\" {};\ninclude \"named.conf\";\n");
  std::string conf =
      dir.write("named.conf", workIn(dir) + "zone \"a.example\" {};\ninclude \"named.conf\";\ninclude \"b.conf\";\n");
  auto l = list(conf);
  EXPECT_EQ(l.zones, (Zones{"a.example", "b.example"}));
  // A skipped revisit loses no zones, so it is logged but does not hold removals as a missing file
  // does.
  EXPECT_TRUE(l.complete);
  EXPECT_NE(l.log.find(fmt::format("[bind][warn] skipping already visited include source=\"{}\" target=\"{}\"", conf,
                                   conf)),
            std::string::npos)
      << l.log;
  // The source is the file that contains the include, so the cycle is reported from b.conf and the
  // self-include above from named.conf.
  EXPECT_NE(l.log.find(fmt::format("source=\"{}\" target=\"{}\"", dir.file("b.conf"), conf)), std::string::npos);
}

TEST(ListLocalZones, SymlinkedIncludeIsTheSameFile) {
  TempDir dir;
  std::string real = dir.write("real.conf", "zone \"r.example\" {};\n");
  ASSERT_EQ(::symlink(real.c_str(), dir.file("link.conf").c_str()), 0);
  // Two spellings lead to one file, so comparing the paths as text would read it twice. It is
  // recognised by the link's target.
  std::string conf = dir.write("named.conf", workIn(dir) + "include \"real.conf\";\ninclude \"./link.conf\";\n");
  auto l = list(conf);
  EXPECT_EQ(l.zones, Zones{"r.example"});
  EXPECT_NE(l.log.find("skipping already visited include"), std::string::npos);
}

TEST(ListLocalZones, IncludesBelowTheDepthLimitMakeTheListingIncomplete) {
  TempDir dir;
  // f0 (named.conf, depth 0) ... f<bound+1>: one file below the bound.
  const int deepest = bind::kMaxIncludeDepth + 1;
  for (int i = 0; i <= deepest; i++) {
    std::string next = i < deepest ? fmt::format("include \"f{}.conf\";\n", i + 1) : "";
    // Relative includes need the directory set once, so f0 alone has the options statement. The
    // doubled braces are fmt's escape for a literal pair.
    dir.write(fmt::format("f{}.conf", i), (i == 0 ? workIn(dir) : "") + fmt::format("zone \"z{}.example\" {{}};\n{}", i, next));
  }
  auto l = list(dir.file("f0.conf"));
  // The last file is not read, so its zone is missing. With a bound of 3, deepest is 4 and the
  // zones z0 to z3 are listed, which makes 4.
  ASSERT_EQ(l.zones.size(), std::size_t(deepest));
  // The same chain passes the health check, but here the zones below the bound are unknown, and a
  // caller must not take them for removed.
  EXPECT_FALSE(l.complete);
  EXPECT_NE(l.log.find(fmt::format("[bind][warn] maximum include recursion depth reached at \"{}\" (depth={})",
                                   dir.file(fmt::format("f{}.conf", deepest)), deepest)),
            std::string::npos)
      << l.log;
}

TEST(ListLocalZones, ActiveViewKeepsOnlyItsZones) {
  TempDir dir;
  dir.write("internal.conf", "zone \"in-file.example\" { type master; };\n");
  // Both views declare shared.example and include internal.conf, so a listing that mixed the
  // views, or remembered files read without regard to the view, would give other zones. The second
  // view has an unquoted name and a class, which named's syntax also permits.
  std::string conf = dir.write("named.conf", workIn(dir) + R"(
view "internal" {
  match-clients { 10.0.0.0/8; };
  zone "shared.example" { type master; file "a"; };
  include "internal.conf";
  zone "in.example" {
    type master;
  };
};
view external IN {
  zone "shared.example" { type master; file "b"; };
  zone "out.example" { };
  include "internal.conf";
};
)");
  // The zone from internal.conf stands between the view's own two, at the place of the include.
  EXPECT_EQ(list(conf, "internal").zones, (Zones{"shared.example", "in-file.example", "in.example"}));
  // A file included in two views declares its zones in both.
  EXPECT_EQ(list(conf, "external").zones, (Zones{"shared.example", "out.example", "in-file.example"}));
  // Without a configured view the selection picks "internal".
  EXPECT_EQ(list(conf, "").zones, (Zones{"shared.example", "in-file.example", "in.example"}));
}

TEST(ListLocalZones, ZonesOnTheLinesThatOpenAndCloseAView) {
  TempDir dir;
  // A reader that tracked views line by line would misplace same-line.example, which follows the
  // opening brace, or closing.example, which precedes the closing one. The view "w" has its brace
  // on the line after its name.
  std::string conf = dir.write("named.conf",
                               "view \"v\" { zone \"same-line.example\" {};\n"
                               "zone \"inside.example\" {};\n"
                               "zone \"closing.example\" {}; };\n"
                               "view \"w\"\n{\n zone \"w.example\" {}; };\n");
  EXPECT_EQ(list(conf, "v").zones, (Zones{"same-line.example", "inside.example", "closing.example"}));
  EXPECT_EQ(list(conf, "w").zones, Zones{"w.example"});
}

TEST(ListLocalZones, OneReadingServesTheSelectionAndTheListing) {
  // The configuration changes after its first reading: the view taken and
  // the zones listed still come from the same text. (A view of the
  // fallback's choice would wait for a reading whose files stood still.)
  struct ChangingFiles : MemoryFiles {
    // The text is fetched before the map is changed, so the first caller gets the old
    // configuration and a second would get the new one.
    vodarurer::support::FileRead read(const std::string& path) const override {
      auto r = MemoryFiles::read(path);
      // Only its own reading changes it: a named that runs on the machine
      // may be looked at in /proc meanwhile.
      if (path == "/c/named.conf") files["/c/named.conf"] = "zone \"b.example\" {};\n";
      return r;
    }
  } fs;
  fs.files["/c/named.conf"] = "view \"external\" { zone \"a.example\" {}; };\n";
  // No named runs: one on the machine would be looked at in /proc through
  // these files.
  Capture log;
  NoProcesses none;
  auto b = bind::New("/c/named.conf", "external", {}, {.runner = none.runner, .files = fs});
  // A second reading would find b.example outside a view, so a.example shows that the zones came
  // from the first text.
  EXPECT_EQ(b->ListLocalZones(), Zones{"a.example"});
  EXPECT_TRUE(b->LastListingComplete());
  EXPECT_EQ(b->ActiveView, "external");
  // The one entry proves that choosing the view and listing the zones share a single reading.
  EXPECT_EQ(fs.reads, std::vector<std::string>{"/c/named.conf"});
}

TEST(ListLocalZones, IncludesInsideZonesAreFollowed) {
  TempDir dir;
  ASSERT_EQ(::mkdir(dir.file("unreadable.conf").c_str(), 0755), 0);
  dir.write("body.conf", "type primary; file \"a.db\";\n");
  // The word include stands here in places where it must not act: inside the string "include.db"
  // and in a comment. The capitals of INCLUDE in c.example do not matter, and d.example shows that
  // reading goes on after nested braces and a failed include.
  std::string conf = dir.write("named.conf", workIn(dir) +
                                                 "zone \"a.example\" { include \"body.conf\"; };\n"
                                                 "zone \"b.example\" { file \"include.db\"; # include \"x\"\n"
                                                 "  update-policy { grant k zonesub any; }; };\n"
                                                 "zone \"c.example\" { allow-query { any; }; INCLUDE \"unreadable.conf\"; };\n"
                                                 "zone \"d.example\" { };\n");
  auto l = list(conf);
  EXPECT_EQ(l.zones, (Zones{"a.example", "b.example", "c.example", "d.example"}));
  EXPECT_FALSE(l.complete) << "the include inside c.example was read, and failed";
  EXPECT_NE(l.log.find("cannot read " + dir.file("unreadable.conf")), std::string::npos) << l.log;
}

TEST(ListLocalZones, LongLinesAreReadWhole) {
  TempDir dir;
  // Grows to more than 1,048,576 bytes (1 << 20) without a newline. A reader with a line limit of
  // that size would cut the list and lose after.example, which follows it.
  std::string acl = "acl big {";
  while (acl.size() < (1 << 20) + 10) acl += " 192.0.2.1;";
  dir.write("long.conf", "zone \"before.example\" {};\n" + acl + " };\nzone \"after.example\" {};\n");
  std::string conf = dir.write("named.conf", workIn(dir) + "include \"long.conf\";\nzone \"top.example\" {};\n");
  auto l = list(conf);
  EXPECT_EQ(l.zones, (Zones{"before.example", "after.example", "top.example"}));
  EXPECT_TRUE(l.complete);
}

TEST(ListLocalZones, ConfiguredExclusions) {
  TempDir dir;
  std::string conf = dir.write("named.conf",
                               "zone \"db.internal\" {};\nzone \"internal\" {};\nzone \"keep.example\" {};\n"
                               "zone \"Internal.Example\" {};\n");
  // The pattern "*.internal" takes out db.internal but not internal itself, which has no label in
  // front. The entry "internal.example." matches Internal.Example, so exclusions ignore case and a
  // final dot, unlike the check for duplicates, which keeps names that differ in case.
  EXPECT_EQ(list(conf, "", {"*.internal", "internal.example."}).zones, (Zones{"internal", "keep.example"}));
}
