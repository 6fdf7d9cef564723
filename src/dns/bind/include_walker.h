#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>

#include "dns/bind/file_reader.h"

// The one walk over named.conf and the files it includes. The walker owns
// everything about files: where an include points, pattern expansion,
// missing targets, the set of files already read, the depth bound and the
// reading itself. A visitor owns what is done with a file's text; it calls
// include() where an include statement stands, so the included file is
// visited in place, before the rest of the including file.
//
//   struct Zones : WalkVisitor { ... };
//   Zones zones;
//   IncludeWalker(files, WalkRules{}).walk("/etc/bind/named.conf", zones);
namespace vodarurer::dns::bind {

// Includes nested deeper than this are not followed.
inline constexpr int kMaxIncludeDepth = 64;

// What differs between the readers of the configuration, written down
// instead of copied.
struct WalkRules {
  // The deepest include level that is read (named.conf is level 0); none:
  // no bound (only the set of files already read stops a cycle).
  std::optional<int> maxDepth = kMaxIncludeDepth;
  // A file is known (for "already read") by its path with links resolved,
  // or by the path it was reached by.
  bool resolveIdentity = true;
  // A file is read, reported and taken as the base of its relative includes
  // under its resolved path, or under the path it was reached by.
  bool readResolved = true;
  // Include targets are shell file-name patterns (a pattern that matches
  // nothing, or is malformed, names itself).
  bool expandGlobs = true;
  // Include targets are cleaned lexically before they are expanded.
  bool cleanTargets = false;
  // An include target that does not exist is visited anyway (and reported
  // unreadable) instead of being skipped silently.
  bool followMissing = false;
  // An include of a file already read is reported to the visitor before the
  // depth bound is looked at; otherwise it is skipped silently.
  bool reportRevisits = false;
};

enum class WalkStep { Continue, Stop };

// One file of the walk.
struct WalkFile {
  std::string path;  // the path it is read by (see WalkRules::readResolved)
  int depth = 0;     // 0 for the file the walk started with
};

class IncludeWalker;

class WalkVisitor {
 public:
  virtual ~WalkVisitor() = default;
  // The file's whole text. Call walker.include() where each include stands;
  // return Stop (also when include() did) to end the whole walk.
  virtual WalkStep onFile(IncludeWalker& walker, const WalkFile& file, const std::string& text) = 0;
  // A file that could not be opened or read.
  virtual WalkStep onUnreadable(const WalkFile& file, const FileRead& read) = 0;
  // A file below the depth bound; it is not read.
  virtual WalkStep onTooDeep(const WalkFile&) { return WalkStep::Continue; }
  // An include of a file already read (only with WalkRules::reportRevisits).
  virtual void onRevisit(const WalkFile& /*from*/, const std::string& /*target*/) {}
};

class IncludeWalker {
 public:
  IncludeWalker(FileReader& files, WalkRules rules) : files_(files), rules_(rules) {}

  // Visits the file and, through the visitor, everything it includes.
  WalkStep walk(const std::string& root, WalkVisitor& visitor);

  // Follows an include statement of `from` naming `target` as written: a
  // relative target is taken from the directory of `from`. Each existing
  // match not read yet is visited one level deeper, in byte order.
  WalkStep include(const WalkFile& from, std::string_view target);

 private:
  WalkStep visit(const std::string& path, int depth, std::optional<std::string> identity = std::nullopt);

  FileReader& files_;
  WalkRules rules_;
  WalkVisitor* visitor_ = nullptr;
  std::unordered_set<std::string> visited_;
};

}  // namespace vodarurer::dns::bind
