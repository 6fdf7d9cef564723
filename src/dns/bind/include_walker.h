#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "support/file_system.h"

// The one walk over named.conf and the files it includes. The walker owns
// everything about files: where an include points, pattern expansion,
// missing targets, the files already read, the depth bound and the reading
// itself. A visitor owns what is done with a file's text; it calls
// include() where an include statement stands, so that the included file is
// read in place, before the rest of the including file, as named reads it.
// ConfigReader (config_reader.h) is the visitor that reads statements.
namespace vodarurer::dns::bind {

// Includes nested deeper than this are not followed (named.conf is level 0).
inline constexpr int kMaxIncludeDepth = 64;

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

// What a walk read, and what it looked for and did not find: what a watch
// must follow to tell when another walk would read something else.
struct WalkTrail {
  struct File {
    std::string reached;  // as an include (or the caller) named it
    std::string path;     // as read: cleaned, links resolved
    std::optional<support::FileIdentity> identity;  // when read; none when it could not be opened
    std::optional<std::uint64_t> digest{};          // of the text read (support::contentDigest)
  };
  std::vector<File> files;            // read or tried
  std::vector<std::string> patterns;  // followed, as named opens them
  std::vector<std::string> missing;   // include targets that did not exist, as named opens them
};

// Whether a walk now would read what the trail's walk read, judged from the
// files' status alone: every file still the same one with the same size and
// time, every missing target still missing, every pattern matching nothing
// new. A file that could not be opened never holds, and neither does one
// written less than a second before `walkStart`: a later write of the same
// size could carry the same time.
bool trailHolds(const WalkTrail& trail, std::chrono::system_clock::time_point walkStart,
                const support::FileSystem& files);

// One file of the walk.
struct WalkFile {
  std::string path;     // the path it is read by: cleaned, links resolved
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
  // A file below the depth bound; it is not read.
  virtual WalkStep onTooDeep(const WalkFile&) { return WalkStep::Continue; }
  // An include of a file already read (only with WalkRules::reportRevisits).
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
  // visited one level deeper, in reverse byte order as named reads them.
  WalkStep include(const WalkFile& from, std::string_view target, std::string_view baseDir, std::string_view scope);

  const support::FileSystem& files() { return files_; }

 private:
  WalkStep visit(const std::string& path, const std::string& identity, int depth, std::string_view scope);
  const std::string& identityOf(const std::string& path);
  const std::vector<std::string>& expand(const std::string& pattern);

  const support::FileSystem& files_;
  WalkRules rules_;
  WalkTrail* trail_;
  WalkVisitor* visitor_ = nullptr;
  // "identity\0scope" of every file read (or tried) in this walk.
  std::unordered_set<std::string> visited_;
  // Per walk, so that include cycles through patterns cost no more than
  // the files they name: resolved paths, pattern matches, and the
  // shallowest depth at which each "pattern\0scope" was followed.
  std::unordered_map<std::string, std::string> identities_;
  std::unordered_map<std::string, std::vector<std::string>> expansions_;
  std::unordered_map<std::string, int> patternsFollowed_;
};

}  // namespace vodarurer::dns::bind
