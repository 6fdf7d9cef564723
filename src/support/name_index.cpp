/*
 * Sizes, empties and copies the open table that the header's probes walk.
 */
#include "support/name_index.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace vodarurer::support {

namespace {

constexpr std::size_t kFewestSlots = 16;

}  // namespace

// The half added before rounding up keeps room() at least `most`: 11 gives 16 slots and room for
// 11.
NameIndex::NameIndex(std::size_t most)
    : slots_(std::max(kFewestSlots, std::bit_ceil(most + most / 2))), table_(newLargeArray<std::uint64_t>(slots_)) {
  std::fill_n(table_.get(), slots_, kEmpty);
}

NameIndex::NameIndex(const NameIndex& other) : slots_(other.slots_) {
  // A default-built index has no table to copy.
  if (slots_ == 0) return;
  table_ = newLargeArray<std::uint64_t>(slots_);
  std::memcpy(table_.get(), other.table_.get(), slots_ * sizeof(std::uint64_t));
}

NameIndex& NameIndex::operator=(const NameIndex& other) {
  if (this != &other) *this = NameIndex(other);
  return *this;
}

}  // namespace vodarurer::support
