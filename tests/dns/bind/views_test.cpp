#include <gtest/gtest.h>

#include "dns/bind/backend.h"
#include "logging/logging.h"
#include "testutil/fake_processes.h"
#include "testutil/fake_clock.h"
#include "testutil/fake_runner.h"
#include "testutil/memory_files.h"
#include "testutil/tempdir.h"

namespace bind = vodarurer::dns::bind;
using vodarurer::logging::Capture;
using vodarurer::testutil::NoProcesses;
using vodarurer::testutil::TempDir;
using Lines = std::vector<std::string>;

namespace {

// Gives each view one zone named after it. An empty list gives an empty file, which serves as the
// configuration without views.
std::string viewsConf(const Lines& names) {
  std::string text;
  for (const auto& n : names) text += "view \"" + n + "\" {\n  zone \"" + n + ".example\" {};\n};\n";
  return text;
}

// The files were written a moment ago: read as a server's that stood still.
const vodarurer::testutil::LaterWallClock kLater;
// No named runs: none of the machine's is looked at.
const NoProcesses kNone;
const vodarurer::support::System kSettled{.runner = kNone.runner, .wallClock = kLater};

// The log lines of one selection.
Lines select(bind::Backend& b) {
  // The capture starts here, so messages from building the backend or from earlier selections are
  // not in the result.
  Capture log;
  b.EnsureViewSelection();
  return log.lines();
}

}  // namespace

TEST(EnsureViewSelection, LogsOnceAndChoosesByPreference) {
  struct Case {
    const char* name;
    Lines views;
    std::string configured;
    std::string chosen;
    // Left empty where just the chosen view matters; the log is then not compared.
    Lines firstLog;
  } cases[] = {
      {"no views", {}, "", "", {"[bind] no views detected; listing zones from global scope"}},
      {"no views, configured view ignored",
       {},
       "internal",
       "",
       {"[bind][warn] ACTIVE_VIEW 'internal' set, but no views exist; ignoring"}},
      {"internal preferred",
       {"external", "internal"},
       "",
       "internal",
       {"[bind] detected views: external, internal", "[bind] ACTIVE_VIEW is empty; auto-selected 'internal'"}},
      {"then external", {"guest", "external"}, "", "external", {}},
      {"then the first", {"b", "a"}, "", "b", {}},
      {"case matters", {"Internal", "z"}, "", "Internal", {}},
      {"configured and present",
       {"internal", "guest"},
       "guest",
       "guest",
       {"[bind] detected views: internal, guest", "[bind] using ACTIVE_VIEW 'guest'"}},
      {"configured and missing",
       {"internal", "external"},
       "dmz",
       "internal",
       {"[bind] detected views: internal, external",
        "[bind][warn] ACTIVE_VIEW 'dmz' not found among views; attempting fallback",
        "[bind][warn] falling back to 'internal'"}},
  };
  for (const auto& c : cases) {
    TempDir dir;
    // The third argument is the list of excluded zones, which plays no part in choosing a view.
    auto b = bind::New(dir.write("named.conf", viewsConf(c.views)), c.configured, {});
    Lines first = select(*b);
    if (!c.firstLog.empty()) {
      EXPECT_EQ(first, c.firstLog) << c.name;
    }
    // With no views the active view is empty even if one was configured, so zones are taken from
    // the global scope.
    EXPECT_EQ(b->ActiveView, c.chosen) << c.name;
    EXPECT_EQ(select(*b), Lines{}) << c.name << ": the second selection repeats nothing";
    EXPECT_EQ(b->ActiveView, c.chosen) << c.name;
  }
}

// The configured view is never forgotten: a fallback lasts only while the
// configuration lacks it.
TEST(EnsureViewSelection, TheConfiguredViewIsTakenAgainWhenItAppears) {
  TempDir dir;
  std::string conf = dir.write("named.conf", viewsConf({"internal", "external"}));
  auto b = bind::New(conf, "dmz", {}, kSettled);
  select(*b);
  EXPECT_EQ(b->ActiveView, "internal");
  EXPECT_EQ(select(*b), Lines{}) << "an unchanged fallback is not logged again";
  dir.write("named.conf", viewsConf({"internal", "external", "dmz"}));
  EXPECT_EQ(select(*b), (Lines{"[bind] detected views: internal, external, dmz", "[bind] using ACTIVE_VIEW 'dmz'"}));
  EXPECT_EQ(b->ActiveView, "dmz");
}

// A panel caught rewriting named.conf in place: one reading sees no views.
// The configured view is back with the next good reading, and the reading
// without it held removals.
TEST(EnsureViewSelection, TheConfiguredViewSurvivesAReadingWithoutViews) {
  TempDir dir;
  const std::string full = "view \"internal\" { zone \"in.example\" {}; };\n"
                           "view \"external\" { zone \"out.example\" {}; };\n";
  std::string conf = dir.write("named.conf", full);
  auto b = bind::New(conf, "external", {}, kSettled);
  EXPECT_EQ(b->ListLocalZones().strings(), std::vector<std::string>{"out.example"});
  EXPECT_TRUE(b->LastListingComplete());
  dir.write("named.conf", "");
  EXPECT_TRUE(b->ListLocalZones().empty());
  EXPECT_FALSE(b->LastListingComplete());
  dir.write("named.conf", full);
  EXPECT_EQ(b->ListLocalZones().strings(), std::vector<std::string>{"out.example"});
  EXPECT_TRUE(b->LastListingComplete());
  EXPECT_EQ(b->ActiveView, "external");

  // Half-rewritten down to the other view, or to zones outside any view:
  // once read, the configured view has no stand-in.
  for (const std::string torn : {"view \"internal\" { zone \"in.example\" {}; };\n", "zone \"top.example\" {};\n"}) {
    dir.write("named.conf", torn);
    EXPECT_TRUE(b->ListLocalZones().empty()) << torn;
    EXPECT_FALSE(b->LastListingComplete());
  }
  // A configured view never read is a setting the fallback stands in for.
  dir.write("named.conf", "view \"internal\" { zone \"in.example\" {}; };\n");
  auto misnamed = bind::New(conf, "dmz", {}, kSettled);
  EXPECT_EQ(misnamed->ListLocalZones().strings(), std::vector<std::string>{"in.example"});
  EXPECT_FALSE(misnamed->LastListingComplete());
}

TEST(EnsureViewSelection, ViewsThatDisappearAndComeBack) {
  TempDir dir;
  std::string conf = dir.write("named.conf", viewsConf({"a", "b"}));
  auto b = bind::New(conf, "", {}, kSettled);
  select(*b);
  EXPECT_EQ(b->ActiveView, "a");
  dir.write("named.conf", "zone \"x.example\" {};\n");
  EXPECT_EQ(select(*b), Lines{"[bind] no views detected; listing zones from global scope"});
  EXPECT_EQ(b->ActiveView, "");
  EXPECT_EQ(select(*b), Lines{});
  dir.write("named.conf", viewsConf({"b"}));
  EXPECT_EQ(select(*b), (Lines{"[bind] detected views: b", "[bind] ACTIVE_VIEW is empty; auto-selected 'b'"}));
}

TEST(EnsureViewSelection, BraceMismatchWarnsOncePerChange) {
  TempDir dir;
  std::string conf = dir.write("named.conf", "view \"internal\" {\n zone \"a\" {};\n");  // never closed
  auto b = bind::New(conf, "internal", {}, kSettled);
  EXPECT_EQ(select(*b), (Lines{"[bind] detected views: internal", "[bind] using ACTIVE_VIEW 'internal'",
                               "[bind][warn] possible syntax issue in view blocks (brace mismatch)"}));
  EXPECT_EQ(select(*b), Lines{});
  dir.write("named.conf", viewsConf({"internal"}));
  EXPECT_EQ(select(*b), (Lines{"[bind] detected views: internal", "[bind] using ACTIVE_VIEW 'internal'"}));

  TempDir other;
  auto noViews = bind::New(other.write("named.conf", "view \"x\" {\n}; };\n"), "", {}, kSettled);
  Lines log = select(*noViews);
  EXPECT_EQ(log.size(), 3u);
  EXPECT_EQ(log.at(1), "[bind] ACTIVE_VIEW is empty; auto-selected 'x'");
  EXPECT_EQ(log.at(2), "[bind][warn] possible syntax issue in view blocks (brace mismatch)");
}

TEST(DetectViews, ReadsViewStatementsAsNamedDoes) {
  TempDir dir;
  // Names as written, quoted or not, with or without a class, the brace on a
  // later line; nothing inside comments; includes from the directory named
  // works in, a cycle read once.
  dir.write("views/one.conf", "view \" one \" IN\n{\n};\n");
  dir.write("views/two.conf", "view two ch { zone \"z\" { type hint; file \"h\"; }; };\nview \"one\" {\n};\n"
                              "include \"named.conf\";\n");
  std::string conf = dir.write("named.conf", "options { directory \"" + dir.path() + "\"; };\n"
                                             "include \"views/*.conf\";\ninclude \"missing.conf\";\n"
                                             "// view \"commented\" {\n/* view \"block\" { */\n"
                                             "acl \"view x {\" { none; };\n");
  auto b = bind::New(conf, "", {}, kSettled);
  Capture log;
  auto found = b->detectViews();
  EXPECT_EQ(found.names, (Lines{"two", "one", " one "}));  // pattern matches are read last first
  EXPECT_TRUE(found.bracesBalanced);
  EXPECT_EQ(log.text(), "");
}

TEST(DetectViews, UnreadableFileCountsAsBraceProblem) {
  TempDir dir;
  dir.write("sub/x", "");
  std::string conf = dir.write("named.conf", "view \"a\" {\n};\ninclude \"" + dir.file("sub") + "\";\n");
  auto b = bind::New(conf, "", {}, kSettled);
  Capture log;
  auto found = b->detectViews();
  EXPECT_EQ(found.names, Lines{"a"});
  EXPECT_FALSE(found.bracesBalanced);
  EXPECT_TRUE(log.contains("[bind][parse_error] parser=detect_views source=\"" + dir.file("sub") + "\" err=read "));
}

TEST(DetectViews, EmptyPathHasNoViews) {
  auto b = bind::New(" ", "", {}, kSettled);
  auto found = b->detectViews();
  EXPECT_TRUE(found.names.empty());
  EXPECT_TRUE(found.bracesBalanced);
}

// A view the fallback chooses changes only on a reading that read
// everything and whose files stood still: named.conf caught half-rewritten,
// the other view alone in it so far, keeps the view and lists nothing; the
// first reading of a daemon is judged alike.
TEST(EnsureViewSelection, AHalfWrittenFileDoesNotFlipTheView) {
  using namespace std::chrono_literals;
  vodarurer::testutil::MemoryFiles files;
  const vodarurer::testutil::FixedWallClock clock;
  const std::string conf = "/etc/bind/named.conf";
  const std::string both = viewsConf({"external", "internal"});
  const auto write = [&](const std::string& text, std::chrono::seconds ago) {
    files.files[conf] = text;
    files.modified[conf] = clock.now() - ago;
  };
  vodarurer::testutil::FakeRunner noServer;
  const vodarurer::support::System system{.runner = noServer, .files = files, .wallClock = clock};

  write(both, 0s);  // just written when the daemon starts
  auto b = bind::New(conf, "", {}, system);
  Capture log;
  EXPECT_TRUE(b->ListLocalZones().empty());
  EXPECT_FALSE(b->LastListingComplete());
  EXPECT_TRUE(
      log.contains("[bind][warn] views read while the configuration was being written — choosing no view "
                   "until it stands still"))
      << log.text();

  write(both, 5s);
  EXPECT_EQ(b->ListLocalZones().strings(), Lines{"internal.example"});
  EXPECT_TRUE(b->LastListingComplete());

  write(viewsConf({"external"}), 0s);  // the rewrite so far
  log.clear();
  EXPECT_TRUE(b->ListLocalZones().empty());
  EXPECT_FALSE(b->LastListingComplete());
  EXPECT_EQ(b->ActiveView, "internal");
  EXPECT_TRUE(
      log.contains("[bind][warn] views read while the configuration was being written — keeping view "
                   "'internal' until it stands still"))
      << log.text();

  // Standing still, but without what it includes: no change either.
  write("include \"/etc/bind/missing.conf\";\n" + viewsConf({"external"}), 5s);
  EXPECT_TRUE(b->ListLocalZones().empty());
  EXPECT_EQ(b->ActiveView, "internal");

  write(viewsConf({"external"}), 5s);  // it stayed so: the view goes
  EXPECT_EQ(b->ListLocalZones().strings(), Lines{"external.example"});
  EXPECT_TRUE(b->LastListingComplete());
  EXPECT_EQ(b->ActiveView, "external");
}
