#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/file_system.h"
#include "support/index_iterator.h"

namespace vodarurer::dns::bind {

// What a walk of the configuration read, and what it looked for and did not
// find: what a watch must follow to tell when another walk would read
// something else.
struct WalkTrail {
  struct File {
    std::string_view path;  // as read: as named opens it, cleaned
    // When the path's last element is a symbolic link, the file it leads
    // to (cleaned, links resolved): a panel may replace either. Else empty.
    std::string_view target;
    std::optional<support::FileIdentity> identity;  // when read; none when it could not be opened
    std::optional<std::uint64_t> digest{};          // of the text read (support::contentDigest)
  };

  // The files read or tried, in the order they were, kept in blocks that
  // never move and without an allocation per file: a configuration of one
  // file per zone has hundreds of thousands of them. Moved, never copied:
  // the views it gives point into its blocks.
  class Files {
   public:
    Files() = default;
    Files(Files&&) = default;
    Files& operator=(Files&&) = default;

    void add(std::string_view path, std::string_view target, std::optional<support::FileIdentity> identity,
             std::optional<std::uint64_t> digest = std::nullopt);
    std::size_t size() const { return records_.size(); }
    bool empty() const { return records_.empty(); }
    File operator[](std::size_t i) const;

    using iterator = support::IndexIterator<Files>;
    iterator begin() const { return {*this, 0}; }
    iterator end() const { return {*this, records_.size()}; }

   private:
    static constexpr std::size_t kBlock = 64 << 10;
    struct Record {
      std::uint32_t block = 0, offset = 0, length = 0;  // of the path
      bool opened = false;
      bool linked = false;  // a target is kept in targets_
      bool digested = false;
      std::uint64_t digest = 0;
      support::FileIdentity identity;
    };
    Record kept(std::string_view path);
    std::string_view text(const Record& r) const { return {blocks_[r.block].get() + r.offset, r.length}; }

    std::deque<Record> records_;
    std::vector<std::unique_ptr<char[]>> blocks_;
    std::size_t used_ = kBlock;  // of the last block
    std::vector<std::pair<std::size_t, std::string>> targets_;  // by record, in order
  };

  Files files;
  std::vector<std::string> patterns;  // followed, as named opens them
  std::vector<std::string> missing;   // include targets that did not exist, as named opens them
};

// Whether a walk now would read what the trail's walk read, judged from the
// files' status alone: every file still the same one with the same size and
// time, every missing target still missing, every pattern matching nothing
// but files read. A file that could not be opened never holds, and neither
// does one written less than a second before `walkStart`: a later write of
// the same size could carry the same time.
bool trailHolds(const WalkTrail& trail, std::chrono::system_clock::time_point walkStart,
                const support::FileSystem& files);

// Whether every file of the trail was opened and last written a second or
// more before `walkStart`: only then does a later look at the same status
// tell the same text.
bool trailSettled(const WalkTrail& trail, std::chrono::system_clock::time_point walkStart);

// A digest of everything the trail records: the files in the order read,
// each with its path, its link's target, its identity and the digest of its
// text, the patterns and the missing targets. Two walks of the same
// configuration leave the same digest while nothing they read changed; a
// file written between them gives another identity (a write that keeps
// size, time and inode alike is what trailSettled rules out), a file
// added, dropped or read in another order another sequence.
std::uint64_t trailDigest(const WalkTrail& trail);

}  // namespace vodarurer::dns::bind
