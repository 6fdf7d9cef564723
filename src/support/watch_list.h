#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "support/file_system.h"
#include "support/index_iterator.h"

// What a reading of files depends on, laid out for a watch of folders: the
// folders that hold what was read, and in each the names that matter, with
// what each held when it was read. A change under such a name matters only
// when the name now holds something else than was read, so that rewriting
// a file with its own content, or an edit made before the reading, is no
// change at all.
namespace vodarurer::support {

// The names that matter in one folder, with what each was when read (none:
// it did not exist), in the order they were added. Kept in one text and one
// table, without an allocation per name: a folder of one file per zone
// holds hundreds of thousands, and the watch keeps them between listings.
class WatchedNames {
 public:
  using Entry = std::pair<std::string_view, std::optional<FileIdentity>>;

  // The first identity given for a name stays.
  void add(std::string_view name, std::optional<FileIdentity> identity);
  // What the name was when read, or null when it does not matter.
  const std::optional<FileIdentity>* find(std::string_view name) const;
  std::size_t size() const { return names_.size(); }
  Entry operator[](std::size_t i) const { return {name(i), names_[i].identity}; }

  using iterator = IndexIterator<WatchedNames>;
  iterator begin() const { return {*this, 0}; }
  iterator end() const { return {*this, names_.size()}; }

 private:
  struct Name {
    std::uint32_t at, length;  // in text_
    std::optional<FileIdentity> identity;
  };
  std::string_view name(std::size_t i) const { return std::string_view(text_).substr(names_[i].at, names_[i].length); }
  // The slot of the name in index_: where it is, or the free one it would take.
  std::size_t slotOf(std::string_view name) const;

  std::string text_;
  std::deque<Name> names_;             // grows without moving what it holds
  std::vector<std::uint32_t> index_;  // open table of name numbers + 1; 0: free
};

struct WatchedFolder {
  std::string path;
  WatchedNames names;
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
