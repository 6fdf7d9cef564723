#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "support/large_array.h"

// The names of one long reading (a configuration's zones), in order, each
// with a tag (the view it stands in) and its nameHash, taken while it was at
// hand. Names are packed into large blocks, so a million of them cost their
// text and a few bytes each, and the blocks are let go as the reader takes
// the names out: what a NameList filled from them costs is not added to
// what they cost. The first block, and the first chunk of their references,
// start small and grow to full size, so a short reading costs little. Part
// of the packed name family (name_list.h).
namespace vodarurer::support {

class TaggedNames {
 public:
  void add(std::string_view name, std::uint32_t tag);
  std::size_t size() const { return size_; }
  std::string_view name(std::size_t i) const;
  std::uint32_t tag(std::size_t i) const { return ref(i).tag; }
  std::uint32_t hash(std::size_t i) const { return ref(i).hash; }
  // Lets go of what holds no name from `i` on.
  void releaseBefore(std::size_t i);

 private:
  static constexpr std::size_t kBlock = 2 << 20;  // longer names get a block of their own
  static_assert(kBlock >= kMappedArrayBytes, "full blocks and chunks are mapped");
  static constexpr std::size_t kFirstBlock = 16 << 10;
  struct Ref {
    std::uint32_t offset;  // in all blocks together; a name never straddles two
    std::uint32_t length, tag, hash;
  };
  static constexpr std::size_t kRefsPerChunk = kBlock / sizeof(Ref);
  static constexpr std::size_t kFirstRefs = kFirstBlock / sizeof(Ref);
  const Ref& ref(std::size_t i) const { return refs_[i / kRefsPerChunk][i % kRefsPerChunk]; }
  // Makes room for a name of `length` bytes at used_ in the last block.
  void roomForName(std::size_t length);

  std::vector<LargeArray<char>> blocks_;
  std::size_t capacity_ = 0;  // of the last block
  std::size_t used_ = 0;      // in the last block
  std::size_t released_ = 0;  // blocks let go of
  std::size_t releasedRefs_ = 0;
  // In chunks, so that growing never copies more than the first chunk.
  std::vector<LargeArray<Ref>> refs_;
  std::size_t refsCapacity_ = 0;  // of the last chunk
  std::size_t size_ = 0;
};

}  // namespace vodarurer::support
