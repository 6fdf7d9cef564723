#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "dns/bind/walk_trail.h"
#include "support/file_system.h"

// The one walk over named.conf and the files it includes. The walker owns
// everything about files: where an include points, pattern expansion,
// missing targets, the files already read, the depth bound and the reading
// itself. A visitor owns what is done with a file's text; it calls
// include() where an include statement stands, so that the included file is
// read in place, before the rest of the including file, as named reads it.
// ConfigReader (config_reader.h) is the visitor that reads statements.
namespace vodarurer::dns::bind {

// Includes nested deeper than this are not followed (named.conf is level 0);
// what they hold is missing from the listing, which is then incomplete, so
// that removals are held while the sync goes on. named itself sets no bound
// (only its open files do: named-checkconf reads thousands of levels); this
// one keeps the walk's own recursion well inside a thread's stack, about a
// kilobyte a level, and is far deeper than any configuration nests.
inline constexpr int kMaxIncludeDepth = 500;

// What differs between the readers of the configuration, written down
// instead of copied.
struct WalkRules {
  // An include target that does not exist is visited anyway (and reported
  // unreadable) instead of being skipped silently.
  bool followMissing = false;
  // An include that names a file already read in the same view is reported
  // to the visitor; otherwise it is skipped silently. Only for includes of
  // one file: a pattern naturally matches files read before.
  bool reportRevisits = false;
};

enum class WalkStep { Continue, Stop };

// One file of the walk.
struct WalkFile {
  // The path it is read by, and named by in messages: as named opens it,
  // cleaned. Its links are not resolved: which file it is, the walk learns
  // from the file it opened.
  std::string path;
  std::string reached;  // the path it was reached by, as an include (or the caller) named it
  int depth = 0;        // 0 for the file the walk started with
};

class IncludeWalker;

class WalkVisitor {
 public:
  virtual ~WalkVisitor() = default;
  // The file's whole text. Call walker.include() where each include stands;
  // return Stop (also when include() did) to end the whole walk.
  virtual WalkStep onFile(IncludeWalker& walker, const WalkFile& file, const std::string& text) = 0;
  // A file that could not be opened or read.
  virtual WalkStep onUnreadable(const WalkFile& file, const support::FileRead& read) = 0;
  // A file below the depth bound: opened only to tell whether it was read
  // before, its text not visited.
  virtual WalkStep onTooDeep(const WalkFile&) { return WalkStep::Continue; }
  // An include of a file already read (only with WalkRules::reportRevisits);
  // `target` is the path the include reached it by, cleaned.
  virtual void onRevisit(const WalkFile& /*from*/, const std::string& /*target*/) {}
  // An include of a file that does not exist, or of a pattern that matches
  // nothing (unless WalkRules::followMissing): `written` as the statement
  // names it, `path` as named opens it. named refuses such a configuration.
  virtual void onMissing(const WalkFile& /*from*/, std::string_view /*written*/, const std::string& /*path*/) {}
};

class IncludeWalker {
 public:
  // With a trail, the walk leaves in it what it read.
  IncludeWalker(const support::FileSystem& files, WalkRules rules, WalkTrail* trail = nullptr)
      : files_(files), rules_(rules), trail_(trail) {}

  // Visits the file and, through the visitor, everything it includes.
  WalkStep walk(const std::string& root, WalkVisitor& visitor);

  // Follows an include statement of `from` naming `target` (a shell
  // pattern, unescaped). A relative target is taken from `baseDir`, the
  // directory named works in at that point. Each existing match that was
  // not read yet in the same `scope` (the view the include stands in) is
  // visited one level deeper, in reverse byte order as named reads them. A
  // target without pattern characters names one file, and is not expanded.
  WalkStep include(const WalkFile& from, std::string_view target, std::string_view baseDir, std::string_view scope);

  const support::FileSystem& files() { return files_; }

 private:
  // A file is told by the device and inode of what was opened, in a scope;
  // devices and scopes (view names) by their numbers. One that could not be
  // opened is told by its path.
  struct Visit {
    ino_t inode = 0;
    std::uint32_t device = 0;
    std::uint32_t scope = kNoScope;
    bool operator==(const Visit&) const = default;
  };
  static constexpr std::uint32_t kNoScope = UINT32_MAX;
  // The files read: an open table, without an allocation per file, as a
  // configuration of one file per zone has hundreds of thousands.
  class Visits {
   public:
    bool contains(const Visit& v) const;
    void insert(const Visit& v);
    void clear();

   private:
    std::size_t slotOf(const Visit& v) const;
    std::vector<Visit> slots_;  // a power of two of them; free ones have no scope
    std::size_t used_ = 0;
  };

  // One candidate of an include; `matched`: it is a pattern's match.
  WalkStep follow(const WalkFile& from, std::string_view written, const std::string& reached, bool matched,
                  std::uint32_t scope);
  WalkStep visit(const WalkFile& file, const support::FileRead& read, std::uint32_t scope);
  WalkStep revisited(const WalkFile& from, const WalkFile& file, bool matched);
  bool visited(const WalkFile& file, const support::FileRead& read, std::uint32_t scope);
  // Whether the path names a file being read in the scope, which includes
  // it again (through a pattern of its own folder, as a rule): known
  // without opening it.
  bool reading(const std::string& path, std::uint32_t scope) const;
  void remember(const WalkFile& file, const support::FileRead& read, std::uint32_t scope);
  std::uint32_t scopeNumber(std::string_view scope);
  Visit visitOf(const support::FileIdentity& identity, std::uint32_t scope);
  const std::vector<std::string>& expand(const std::string& pattern);

  const support::FileSystem& files_;
  WalkRules rules_;
  WalkTrail* trail_;
  WalkVisitor* visitor_ = nullptr;
  std::vector<std::string> scopes_;
  std::vector<dev_t> devices_;
  std::vector<std::pair<const std::string*, std::uint32_t>> reading_;  // path and scope of each file being read
  Visits visited_;
  std::unordered_set<std::string> visitedUnopened_;  // "path\0scope"
  // Per walk, so that include cycles through patterns cost no more than
  // the files they name: pattern matches, and the shallowest depth at
  // which each "pattern\0scope" was followed.
  std::unordered_map<std::string, std::vector<std::string>> expansions_;
  std::unordered_map<std::string, int> patternsFollowed_;
};

}  // namespace vodarurer::dns::bind
