#include "dns/bind/include_walker.h"

#include <gtest/gtest.h>

#include <map>

#include <fmt/format.h>

#include "support/files.h"
#include "support/glob.h"

using namespace vodarurer;
using namespace vodarurer::dns::bind;
using Lines = std::vector<std::string>;

namespace {

// Files in memory. A file's text lists, one per line, the targets it
// includes; links map a path to the path it resolves to.
class MemoryFiles final : public FileReader {
 public:
  std::map<std::string, std::string> files;
  std::map<std::string, std::string> links;
  std::map<std::string, bool> unreadable;  // path -> whether it opens

  FileRead read(const std::string& path) override {
    std::string real = resolve(path);
    if (auto u = unreadable.find(real); u != unreadable.end()) {
      return {u->second, fail((u->second ? "read " : "open ") + path + ": failed")};
    }
    auto f = files.find(real);
    if (f == files.end()) return {false, fail("open " + path + ": no such file or directory")};
    return {true, f->second};
  }
  bool exists(const std::string& path) override {
    std::string real = resolve(path);
    return files.contains(real) || unreadable.contains(real);
  }
  std::optional<std::vector<std::string>> glob(const std::string& pattern) override {
    if (!support::globValid(pattern)) return std::nullopt;
    std::vector<std::string> out;
    for (const auto& [path, _] : files) {
      if (support::globMatch(pattern, path)) out.push_back(path);
    }
    return out;
  }
  std::string resolve(const std::string& path) override {
    std::string clean = support::cleanPath(path);
    auto l = links.find(clean);
    return l == links.end() ? clean : l->second;
  }
};

// Records the walk as "depth path" lines and follows every line of a file
// as an include.
struct Recorder final : WalkVisitor {
  Lines events;
  std::string stopAt;

  WalkStep onFile(IncludeWalker& walker, const WalkFile& file, const std::string& text) override {
    events.push_back(fmt::format("{} {}", file.depth, file.path));
    if (file.path == stopAt) return WalkStep::Stop;
    std::size_t start = 0;
    while (start < text.size()) {
      std::size_t end = text.find('\n', start);
      if (end == std::string::npos) end = text.size();
      if (end > start && walker.include(file, std::string_view(text).substr(start, end - start)) == WalkStep::Stop) {
        return WalkStep::Stop;
      }
      start = end + 1;
    }
    return WalkStep::Continue;
  }
  WalkStep onUnreadable(const WalkFile& file, const FileRead& read) override {
    events.push_back(fmt::format("unreadable {} opened={}", file.path, read.opened));
    return WalkStep::Continue;
  }
  WalkStep onTooDeep(const WalkFile& file) override {
    events.push_back(fmt::format("too deep {} {}", file.depth, file.path));
    return WalkStep::Continue;
  }
  void onRevisit(const WalkFile& from, const std::string& target) override {
    events.push_back(fmt::format("revisit {} -> {}", from.path, target));
  }
};

Lines walk(MemoryFiles& files, const WalkRules& rules, const std::string& root, const std::string& stopAt = "") {
  Recorder r;
  r.stopAt = stopAt;
  IncludeWalker(files, rules).walk(root, r);
  return r.events;
}

}  // namespace

TEST(IncludeWalker, VisitsIncludesInPlaceRelativeToTheIncludingFile) {
  MemoryFiles fs;
  fs.files = {
      {"/etc/named.conf", "zones/*.conf\n/etc/missing.conf\nlocal.conf\n"},
      {"/etc/zones/b.conf", "../local.conf\n"},
      {"/etc/zones/a.conf", ""},
      {"/etc/zones/skip.txt", ""},
      {"/etc/local.conf", ""},
  };
  EXPECT_EQ(walk(fs, WalkRules{}, "/etc/named.conf"),
            (Lines{"0 /etc/named.conf", "1 /etc/zones/a.conf", "1 /etc/zones/b.conf", "2 /etc/local.conf"}));
}

TEST(IncludeWalker, RulesOfTheDifferentReaders) {
  MemoryFiles fs;
  fs.files = {
      {"/c/named.conf", "self.conf\nlink.conf\n./x/../a.conf\nnope.conf\n"},
      {"/c/self.conf", "self.conf\n"},
      {"/c/a.conf", "deep1.conf\n"},
      {"/c/deep1.conf", "deep2.conf\n"},
      {"/c/deep2.conf", ""},
  };
  fs.links = {{"/c/link.conf", "/c/a.conf"}};
  fs.unreadable = {{"/c/nope.conf", false}};
  struct Case {
    const char* name;
    WalkRules rules;
    Lines events;
  } cases[] = {
      {"listing: revisits reported, links resolved",
       {.maxDepth = 2, .cleanTargets = true, .reportRevisits = true},
       {"0 /c/named.conf", "1 /c/self.conf", "revisit /c/self.conf -> /c/self.conf", "1 /c/a.conf",
        "2 /c/deep1.conf", "too deep 3 /c/deep2.conf", "revisit /c/named.conf -> /c/a.conf",
        "unreadable /c/nope.conf opened=false"}},
      {"view detection: read as reached, known by the resolved path",
       {.maxDepth = 2, .readResolved = false},
       {"0 /c/named.conf", "1 /c/self.conf", "1 /c/link.conf", "2 /c/deep1.conf", "too deep 3 /c/deep2.conf",
        "unreadable /c/nope.conf opened=false"}},
      {"health check: missing targets are visited",
       {.maxDepth = 2, .followMissing = true},
       {"0 /c/named.conf", "1 /c/self.conf", "1 /c/a.conf", "2 /c/deep1.conf", "too deep 3 /c/deep2.conf",
        "unreadable /c/nope.conf opened=false"}},
      {"as written: no bound, a link is another file",
       {.maxDepth = std::nullopt, .resolveIdentity = false, .readResolved = false, .expandGlobs = false},
       {"0 /c/named.conf", "1 /c/self.conf", "1 /c/link.conf", "2 /c/deep1.conf", "3 /c/deep2.conf",
        "1 /c/a.conf", "unreadable /c/nope.conf opened=false"}},
  };
  for (const auto& c : cases) EXPECT_EQ(walk(fs, c.rules, "/c/named.conf"), c.events) << c.name;
}

TEST(IncludeWalker, PatternsAndStops) {
  MemoryFiles fs;
  fs.files = {
      {"/p/named.conf", "[bad\n*.inc\nlast.inc\n"},
      {"/p/[bad", ""},
      {"/p/a.inc", ""},
      {"/p/b.inc", ""},
      {"/p/last.inc", ""},
  };
  // A malformed pattern names itself; a stop ends the whole walk.
  EXPECT_EQ(walk(fs, WalkRules{}, "/p/named.conf", "/p/b.inc"),
            (Lines{"0 /p/named.conf", "1 /p/[bad", "1 /p/a.inc", "1 /p/b.inc"}));
  // Without expansion a pattern is a file name.
  EXPECT_EQ(walk(fs, WalkRules{.expandGlobs = false}, "/p/named.conf"),
            (Lines{"0 /p/named.conf", "1 /p/[bad", "1 /p/last.inc"}));
}
