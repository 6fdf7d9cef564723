#include "support/tagged_names.h"

#include <algorithm>
#include <cstring>

#include "support/name_list.h"

namespace vodarurer::support {

namespace {

// The next size, in elements, of a first block that holds `capacity` and
// needs `needed`: doubled while it is small, then the full size at once, so
// that a large configuration copies and faults in little on the way.
template <class T>
std::size_t nextCapacity(std::size_t capacity, std::size_t needed, std::size_t full) {
  constexpr std::size_t kDoubledUpToBytes = 256 << 10;
  const std::size_t doubled = std::max(2 * capacity, needed);
  return doubled * sizeof(T) <= kDoubledUpToBytes ? doubled : full;
}

// A copy of the array's first `used` elements in a larger one.
template <class T>
LargeArray<T> grown(const LargeArray<T>& array, std::size_t used, std::size_t capacity) {
  auto bigger = newLargeArray<T>(capacity);
  if (used > 0) std::memcpy(bigger.get(), array.get(), used * sizeof(T));
  return bigger;
}

}  // namespace

void TaggedNames::roomForName(std::size_t length) {
  if (used_ + length <= capacity_) return;
  if (blocks_.size() == 1 && used_ + length <= kBlock) {
    capacity_ = nextCapacity<char>(capacity_, used_ + length, kBlock);
    blocks_.back() = grown(blocks_.back(), used_, capacity_);
    return;
  }
  if (blocks_.empty() && length <= kFirstBlock) {
    blocks_.push_back(newLargeArray<char>(kFirstBlock));
    capacity_ = kFirstBlock;
    return;
  }
  // A name longer than a block takes the room of as many blocks, so that
  // offsets keep telling the block.
  const std::size_t blocks = std::max<std::size_t>(1, (length + kBlock - 1) / kBlock);
  blocks_.push_back(newLargeArray<char>(blocks * kBlock));
  for (std::size_t extra = 1; extra < blocks; extra++) blocks_.emplace_back();
  capacity_ = blocks == 1 ? kBlock : length;  // nothing follows a name of many blocks
  used_ = 0;
}

void TaggedNames::add(std::string_view name, std::uint32_t tag) {
  roomForName(name.size());
  const std::size_t first = blocks_.size() - std::max<std::size_t>(1, (name.size() + kBlock - 1) / kBlock);
  std::memcpy(blocks_[first].get() + used_, name.data(), name.size());
  const std::size_t slot = size_ % kRefsPerChunk;
  if (slot == 0) {
    refsCapacity_ = refs_.empty() ? kFirstRefs : kRefsPerChunk;
    refs_.push_back(newLargeArray<Ref>(refsCapacity_));
  } else if (slot == refsCapacity_) {
    refsCapacity_ = nextCapacity<Ref>(refsCapacity_, slot + 1, kRefsPerChunk);
    refs_.back() = grown(refs_.back(), slot, refsCapacity_);
  }
  refs_.back()[slot] = Ref{std::uint32_t(first * kBlock + used_), std::uint32_t(name.size()), tag, nameHash(name)};
  size_++;
  used_ += name.size();
}

std::string_view TaggedNames::name(std::size_t i) const {
  const Ref& r = ref(i);
  return {blocks_[r.offset / kBlock].get() + r.offset % kBlock, r.length};
}

void TaggedNames::releaseBefore(std::size_t i) {
  const std::size_t keepFrom = i < size_ ? ref(i).offset / kBlock : blocks_.size();
  for (; released_ < keepFrom; released_++) blocks_[released_].reset();
  for (; releasedRefs_ < i / kRefsPerChunk; releasedRefs_++) refs_[releasedRefs_].reset();
}

}  // namespace vodarurer::support
