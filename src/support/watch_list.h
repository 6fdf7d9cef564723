#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "support/file_system.h"

// What a reading of files depends on, laid out for a watch of folders: the
// folders that hold what was read, and in each the names that matter, with
// what each held when it was read. A change under such a name matters only
// when the name now holds something else than was read, so that rewriting
// a file with its own content, or an edit made before the reading, is no
// change at all.
namespace vodarurer::support {

struct WatchedFolder {
  std::string path;
  // The names that matter, with what each was when read; none: it did not exist.
  std::map<std::string, std::optional<FileIdentity>, std::less<>> names;
  // Shell patterns of names that matter too (a pattern include): a match
  // not among the names did not exist when it was read.
  std::vector<std::string> patterns;
};

class WatchList {
 public:
  // A file that was read (with what it was), or looked for and missing
  // (none). A folder on its way that does not exist is watched for in the
  // nearest one that does.
  void addFile(const FileSystem& files, const std::string& path, std::optional<FileIdentity> identity);
  // Every folder in which a match of the shell pattern could appear; the
  // matches that were read are added as files.
  void addPattern(const FileSystem& files, const std::string& pattern);

  const std::vector<WatchedFolder>& folders() const { return folders_; }
  // The names and patterns watched, over all folders.
  std::size_t entries() const;
  // Whether a change of the name in the folder (folders()[folder]) makes it
  // hold something else than was read.
  bool changed(const FileSystem& files, std::size_t folder, std::string_view name) const;

  // What a watch of these folders cannot see, in words for the log (zones
  // kept in a database); empty when it sees everything that was read.
  std::string unwatched;

 private:
  WatchedFolder& folder(const std::string& path);
  // An entry of a folder that may not exist: the path's first missing
  // part, in the nearest folder that exists.
  void addNearest(const FileSystem& files, const std::string& path, std::optional<FileIdentity> identity);

  std::vector<WatchedFolder> folders_;
  std::unordered_map<std::string, std::size_t> index_;
};

}  // namespace vodarurer::support
