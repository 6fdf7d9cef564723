#pragma once

#include <chrono>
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
// a file with its own content, touching it, or an edit made before the
// reading, is no change at all.
namespace vodarurer::support {

// A short fingerprint of a file's content, to tell a file written again with
// the same bytes from one that holds something else; none for a file larger
// than kDigestMostBytes. Every listing takes it of every file it reads: a
// server's single named.conf of a hundred thousand zones (tens of megabytes)
// would cost a tenth of the listing again, and such a file touched costs a
// listing at most.
inline constexpr std::size_t kDigestMostBytes = 4 << 20;
std::optional<std::uint64_t> contentDigest(std::string_view content);

// What a name was when it was read.
struct ReadName {
  std::optional<FileIdentity> identity;  // none: it did not exist
  // Of the content read; none when only its status was looked at.
  std::optional<std::uint64_t> digest{};
};

// The names that matter in one folder, with what each was when read, in
// the order they were added. Kept in one text and one table, without an
// allocation per name: a folder of one file per zone holds hundreds of
// thousands, and the watch keeps them between listings.
class WatchedNames {
 public:
  using Entry = std::pair<std::string_view, const ReadName&>;

  // What is first given for a name stays.
  void add(std::string_view name, ReadName read);
  // What the name was when read, or null when it does not matter.
  const ReadName* find(std::string_view name) const;
  std::size_t size() const { return names_.size(); }
  Entry operator[](std::size_t i) const { return {name(i), names_[i].read}; }

  using iterator = IndexIterator<WatchedNames>;
  iterator begin() const { return {*this, 0}; }
  iterator end() const { return {*this, names_.size()}; }

 private:
  struct Name {
    std::uint32_t at, length;  // in text_
    ReadName read;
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
  // A file that was read (with what it was, and the digest of what it held
  // when known), or looked for and missing (none). A folder on its way that
  // does not exist is watched for in the nearest one that does.
  void addFile(const FileSystem& files, const std::string& path, std::optional<FileIdentity> identity,
               std::optional<std::uint64_t> digest = std::nullopt);
  // Every folder in which a match of the shell pattern could appear; the
  // matches that were read are added as files.
  void addPattern(const FileSystem& files, const std::string& pattern);

  const std::vector<WatchedFolder>& folders() const { return folders_; }
  // Where the folder stands in folders(), if it is one of them.
  std::optional<std::size_t> folderIndex(const std::string& path) const;
  // The names and patterns watched, over all folders.
  std::size_t entries() const;
  // Whether a change of the name in the folder (folders()[folder]) makes it
  // hold something else than was read: another file, or other content (a
  // file of the same size whose status changed is read again and compared
  // when its digest is known).
  bool changed(const FileSystem& files, std::size_t folder, std::string_view name) const;
  // Whether every name still holds what was read, and no new match of a
  // pattern appeared.
  bool stillAsRead(const FileSystem& files) const;
  // When the newest of the files read was last written, as their status
  // told when they were read, leaving out times after `notAfter`; none when
  // no such time is there.
  std::optional<std::chrono::system_clock::time_point> newestWrite(
      std::chrono::system_clock::time_point notAfter) const;

  // What a watch of these folders cannot see, in words for the log (zones
  // kept in a database); empty when it sees everything that was read.
  std::string unwatched;

 private:
  WatchedFolder& folder(const std::string& path);
  // An entry of a folder that may not exist: the path's first missing
  // part, in the nearest folder that exists.
  void addNearest(const FileSystem& files, const std::string& path, ReadName read);

  std::vector<WatchedFolder> folders_;
  std::unordered_map<std::string, std::size_t> index_;
};

}  // namespace vodarurer::support
