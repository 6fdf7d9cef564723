#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "dns/bind/backend.h"
#include "dns/bind/config_reader.h"
#include "support/file_system.h"
#include "support/large_array.h"

// One reading of the configuration serves both the view selection and the
// listing, so that the two can never see different files (a file changed,
// or a read that failed once), and the listing costs one pass over the text.
namespace vodarurer::dns::bind {

// The zone names of a reading, in order, each with the view it stands in.
// Names are packed into large blocks, so a million zones cost their text
// and a few bytes each, and the blocks are let go as the listing takes the
// names out. The first block, and the first chunk of their references,
// start small and grow to full size, so a short configuration costs little.
class ZoneNames {
 public:
  static constexpr std::uint32_t kNoView = 0;  // a zone outside any view

  void add(std::string_view name, std::uint32_t view);
  std::size_t size() const { return size_; }
  std::string_view name(std::size_t i) const;
  std::uint32_t view(std::size_t i) const { return ref(i).view; }
  // A hash of the name, taken while it was at hand.
  std::uint32_t hash(std::size_t i) const { return ref(i).hash; }
  // Lets go of what holds no name from `i` on.
  void releaseBefore(std::size_t i);

 private:
  static constexpr std::size_t kBlock = 2 << 20;  // longer names get a block of their own
  static_assert(kBlock >= support::kMappedArrayBytes, "full blocks and chunks are mapped");
  static constexpr std::size_t kFirstBlock = 16 << 10;
  struct Ref {
    std::uint32_t offset;  // in all blocks together; a name never straddles two
    std::uint32_t length, view, hash;
  };
  static constexpr std::size_t kRefsPerChunk = kBlock / sizeof(Ref);
  static constexpr std::size_t kFirstRefs = kFirstBlock / sizeof(Ref);
  const Ref& ref(std::size_t i) const { return refs_[i / kRefsPerChunk][i % kRefsPerChunk]; }
  // Makes room for a name of `length` bytes at used_ in the last block.
  void roomForName(std::size_t length);

  std::vector<support::LargeArray<char>> blocks_;
  std::size_t capacity_ = 0;  // of the last block
  std::size_t used_ = 0;      // in the last block
  std::size_t released_ = 0;  // blocks let go of
  std::size_t releasedRefs_ = 0;
  // In chunks, so that growing never copies more than the first chunk.
  std::vector<support::LargeArray<Ref>> refs_;
  std::size_t refsCapacity_ = 0;  // of the last chunk
  std::size_t size_ = 0;
};

struct ConfigScan {
  DetectedViews views;
  // The views' names (ZoneNames view numbers count from 1).
  std::vector<std::string> viewNames;
  ZoneNames zones;
  bool incomplete = false;
  // What the reading read, for the watch of what the listing reads.
  WalkTrail trail;
  // What the view detection and the listing have to say, in that order.
  std::vector<std::string> detectionLog, listingLog;
};

// Reads the configuration once; the zones only when asked for.
ConfigScan scanConfiguration(const ServerView& view, const std::string& confPath, bool withZones);

}  // namespace vodarurer::dns::bind
