/*
 * Runs the include walk over an in-memory file system and compares its callbacks, in order, with
 * expected lines. The walker reads a file and hands the text to the visitor; the visitor finds the
 * includes and passes them back through include(), so the walk nests through the visitor and a
 * Stop has to be handed up from there. Recorder is that visitor, with a toy syntax of one include
 * per line, and Counting notes the lookups made besides reading. The tests vary the WalkRules to
 * show how the readers of a configuration differ.
 */
#include "dns/bind/include_walker.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "support/files.h"
#include "testutil/memory_files.h"

using namespace vodarurer;
using namespace vodarurer::dns::bind;
using testutil::MemoryFiles;
using Lines = std::vector<std::string>;

namespace {

// Records the walk as "depth path" lines. Each line of a file is an include
// of the text before an optional "@", taken from the file's own directory,
// in the view named after the "@".
struct Recorder final : WalkVisitor {
  Lines events;
  // Compared after the file's event is recorded, so the file that stops the walk is still in the
  // list.
  std::string stopAt;

  WalkStep onFile(IncludeWalker& walker, const WalkFile& file, const std::string& text) override {
    // The suffix appears where the path as included differs from the path the file is known by, as
    // /etc/zones/../local.conf does from /etc/local.conf.
    events.push_back(fmt::format("{} {}{}", file.depth, file.path, file.reached == file.path ? "" : " via " + file.reached));
    if (file.path == stopAt) return WalkStep::Stop;
    std::size_t start = 0;
    // A text that is not empty has to end in a newline: end + 1 then reaches text.size() and the
    // loop ends.
    while (start < text.size()) {
      std::size_t end = text.find('\n', start);
      std::string_view line = std::string_view(text).substr(start, end - start);
      std::size_t at = line.find('@');
      std::string_view scope = at == std::string_view::npos ? "" : line.substr(at + 1);
      // Without an "@", at is npos and substr(0, at) takes the whole line. The Stop of a nested
      // file comes back through this call and is returned, so that the including files stop too.
      if (walker.include(file, line.substr(0, at), support::dirName(file.path), scope) == WalkStep::Stop) {
        return WalkStep::Stop;
      }
      start = end + 1;
    }
    return WalkStep::Continue;
  }
  WalkStep onUnreadable(const WalkFile& file, const support::FileRead& read) override {
    events.push_back(fmt::format("unreadable {} opened={}", file.path, read.opened));
    return WalkStep::Continue;
  }
  WalkStep onTooDeep(const WalkFile& file) override {
    events.push_back(fmt::format("too deep {} {}", file.depth, file.path));
    return WalkStep::Continue;
  }
  // Returns nothing, so unlike the other callbacks it cannot end the walk.
  void onRevisit(const WalkFile& from, const std::string& target) override {
    events.push_back(fmt::format("revisit {} -> {}", from.path, target));
  }
};

// The file system in memory, counting what the walker asks of it besides
// reading.
struct Counting final : vodarurer::support::FileSystemWrapper {
  // Reading is not overridden here: MemoryFiles keeps its own list of reads, which the test
  // compares separately.
  explicit Counting(const MemoryFiles& files) : FileSystemWrapper(files) {}
  mutable Lines asked;

  Result<vodarurer::support::FileInfo> stat(const std::string& path) const override {
    asked.push_back("stat " + path);
    return target().stat(path);
  }
  Result<vodarurer::support::FileInfo> lstat(const std::string& path) const override {
    asked.push_back("lstat " + path);
    return target().lstat(path);
  }
  std::optional<std::vector<std::string>> glob(const std::string& pattern) const override {
    asked.push_back("glob " + pattern);
    return target().glob(pattern);
  }
  std::string resolve(const std::string& path) const override {
    asked.push_back("resolve " + path);
    return target().resolve(path);
  }
};

Lines walk(MemoryFiles& files, const WalkRules& rules, const std::string& root, const std::string& stopAt = "") {
  Recorder r;
  r.stopAt = stopAt;
  IncludeWalker(files, rules).walk(root, r);
  return r.events;
}

}  // namespace

TEST(IncludeWalker, VisitsIncludesInPlaceOncePerView) {
  MemoryFiles fs;
  // The pattern's matches are taken last first, so b.conf and what it includes come before a.conf.
  // The file local.conf is visited three times, once outside a view through b.conf and once for
  // each of the two views; missing.conf leaves no event under the default rules.
  fs.files = {
      {"/etc/named.conf", "zones/*.conf\n/etc/missing.conf\nlocal.conf@internal\nlocal.conf@external\n"},
      {"/etc/zones/b.conf", "../local.conf\n"},
      {"/etc/zones/a.conf", ""},
      {"/etc/zones/skip.txt", ""},
      {"/etc/local.conf", ""},
  };
  EXPECT_EQ(walk(fs, WalkRules{}, "/etc/named.conf"),
            (Lines{"0 /etc/named.conf", "1 /etc/zones/b.conf", "2 /etc/local.conf via /etc/zones/../local.conf", "1 /etc/zones/a.conf",
                   "1 /etc/local.conf", "1 /etc/local.conf"}));
}

TEST(IncludeWalker, RulesOfTheDifferentReaders) {
  MemoryFiles fs;
  fs.files = {
      {"/c/named.conf", "self.conf\nlink.conf\n./x/../a.conf\nnope.conf\nabsent.conf\n"},
      {"/c/self.conf", "self.conf\n"},
      {"/c/a.conf", "deep1.conf\n"},
      {"/c/deep1.conf", ""},
  };
  // The link is included before a.conf, so the file is visited under the link's name, and the
  // later include of a.conf by its own path is the revisit.
  fs.links = {{"/c/link.conf", "/c/a.conf"}};
  // The false is the opened flag of the failed reading. Such a file is reported under both sets of
  // rules, whereas absent.conf is reported under followMissing alone.
  fs.unreadable = {{"/c/nope.conf", false}};
  struct Case {
    const char* name;
    WalkRules rules;
    Lines events;
  } cases[] = {
      {"listing: revisits reported",
       {.reportRevisits = true},
       {"0 /c/named.conf", "1 /c/self.conf", "revisit /c/self.conf -> /c/self.conf", "1 /c/link.conf",
        "2 /c/deep1.conf", "revisit /c/named.conf -> /c/a.conf", "unreadable /c/nope.conf opened=false"}},
      {"health check: missing targets are visited",
       {.followMissing = true},
       {"0 /c/named.conf", "1 /c/self.conf", "1 /c/link.conf", "2 /c/deep1.conf",
        "unreadable /c/nope.conf opened=false", "unreadable /c/absent.conf opened=false"}},
  };
  for (const auto& c : cases) EXPECT_EQ(walk(fs, c.rules, "/c/named.conf"), c.events) << c.name;
}

// A file that exists costs its reading alone: which file it is comes from
// the file opened. Only a pattern is expanded, only a missing file is asked
// about, and only a link's target is looked up.
TEST(IncludeWalker, AFileCostsItsReading) {
  MemoryFiles fs;
  fs.files = {
      {"/c/named.conf", "a.conf\n/c/sub/../b.conf\nlink.conf\nabsent.conf\n*.inc\n"},
      {"/c/a.conf", ""},
      {"/c/b.conf", ""},
      {"/c/real/l.conf", ""},
      {"/c/x.inc", ""},
  };
  fs.links = {{"/c/link.conf", "/c/real/l.conf"}};
  Counting counting(fs);
  Recorder r;
  // Collects what the walk's result rested on: files read with their link targets, paths not
  // found, and patterns expanded.
  WalkTrail trail;
  IncludeWalker(counting, WalkRules{}, &trail).walk("/c/named.conf", r);
  EXPECT_EQ(r.events, (Lines{"0 /c/named.conf", "1 /c/a.conf", "1 /c/b.conf via /c/sub/../b.conf", "1 /c/link.conf",
                             "1 /c/x.inc"}));
  // The missing file is in this list as well: the walker tries to read it first, and asks stat
  // about it after that has failed.
  EXPECT_EQ(fs.reads, (Lines{"/c/named.conf", "/c/a.conf", "/c/b.conf", "/c/link.conf", "/c/absent.conf", "/c/x.inc"}));
  EXPECT_EQ(counting.asked, (Lines{"resolve /c/link.conf", "stat /c/absent.conf", "glob /c/*.inc"}));
  ASSERT_EQ(trail.files.size(), 5u);
  EXPECT_EQ(trail.files[3].path, "/c/link.conf");
  EXPECT_EQ(trail.files[3].target, "/c/real/l.conf");
  // Index 2 is b.conf, reached through /c/sub/.. and still without a target: the path was
  // shortened as text, with no resolve call.
  EXPECT_EQ(trail.files[2].target, "");
  EXPECT_EQ(trail.missing, Lines{"/c/absent.conf"});
  EXPECT_EQ(trail.patterns, Lines{"/c/*.inc"});
}

TEST(IncludeWalker, DepthBound) {
  MemoryFiles fs;
  // With a bound of 3 this would write f0 to f4: f0 to f3 are visited and f4 is reported as too
  // deep, which makes 5 events, the bound plus 2.
  for (int i = 0; i <= kMaxIncludeDepth + 1; i++) fs.files[fmt::format("/d/f{}.conf", i)] = fmt::format("f{}.conf\n", i + 1);
  Lines events = walk(fs, WalkRules{}, "/d/f0.conf");
  ASSERT_EQ(events.size(), std::size_t(kMaxIncludeDepth + 2));
  EXPECT_EQ(events[kMaxIncludeDepth], fmt::format("{} /d/f{}.conf", kMaxIncludeDepth, kMaxIncludeDepth));
  EXPECT_EQ(events.back(), fmt::format("too deep {} /d/f{}.conf", kMaxIncludeDepth + 1, kMaxIncludeDepth + 1));
}

TEST(IncludeWalker, PatternsAndStops) {
  MemoryFiles fs;
  // The pattern yields last.inc, then b.inc, where the walk stops. So a.inc is not read, and the
  // include of last.inc on the third line is not reached.
  fs.files = {
      {"/p/named.conf", "[bad\n*.inc\nlast.inc\n"},
      {"/p/[bad", ""},
      {"/p/a.inc", ""},
      {"/p/b.inc", ""},
      {"/p/last.inc", ""},
  };
  // A malformed pattern names itself; matches are read last first; a stop
  // ends the whole walk.
  EXPECT_EQ(walk(fs, WalkRules{}, "/p/named.conf", "/p/b.inc"),
            (Lines{"0 /p/named.conf", "1 /p/[bad", "1 /p/last.inc", "1 /p/b.inc"}));
}

TEST(IncludeWalker, PatternCyclesReadEachFileOnce) {
  // Every file includes every file: without remembering what a pattern
  // already named, the walk costs the square of the files.
  MemoryFiles fs;
  constexpr int kFiles = 200;
  for (int i = 0; i < kFiles; i++) fs.files[fmt::format("/g/{:03}.conf", i)] = "*.conf\n";
  Recorder r;
  // Revisits are reported here so that the event count below can show that pattern matches are
  // exempt. Trying each match of each file would mean 200 times 200, or 40,000 names, for 200
  // reads.
  IncludeWalker(fs, WalkRules{.reportRevisits = true}).walk("/g/000.conf", r);
  EXPECT_EQ(fs.reads.size(), std::size_t(kFiles));
  EXPECT_EQ(r.events.size(), std::size_t(kFiles));  // pattern matches read before are not reported
}
