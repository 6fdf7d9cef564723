#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "support/large_array.h"
#include "support/name_list.h"

// Finds names in a NameList by their text: an open table of places in the
// list, each beside its name's hash (nameHash), so that a million names cost
// a few megabytes, no allocation per name, and a lookup mostly one look into
// memory, which can be asked for ahead of time; the name itself is compared
// only when the hashes agree. The list is the caller's: the index holds
// places in it, never names.
namespace vodarurer::support {

class NameIndex {
 public:
  // Where a lookup ended: the slot that holds the name's place, or the
  // empty one where the place would go.
  struct Probe {
    std::size_t slot = 0;
    std::optional<std::size_t> place;
  };

  NameIndex() = default;
  // Room for `most` places, at most two thirds full.
  explicit NameIndex(std::size_t most);
  NameIndex(NameIndex&&) noexcept = default;
  NameIndex& operator=(NameIndex&&) noexcept = default;
  NameIndex(const NameIndex& other);
  NameIndex& operator=(const NameIndex& other);

  // How many places it takes, those given up included, before it must be
  // built anew (larger).
  std::size_t room() const { return slots_ - slots_ / 3; }
  bool empty() const { return slots_ == 0; }

  // The name's place, with hash its nameHash, among the places of `names`.
  Probe probe(const NameList& names, std::string_view name, std::uint32_t hash) const {
    const std::uint64_t tag = std::uint64_t(hash) << 32;
    const std::size_t mask = slots_ - 1;
    std::size_t slot = hash & mask;
    for (; table_[slot] != kEmpty; slot = (slot + 1) & mask) {
      const std::uint64_t held = table_[slot];
      if ((held & kTagBits) == tag && held != kGone && names[held & kPlaceBits] == name) {
        return {slot, held & kPlaceBits};
      }
    }
    return {slot, std::nullopt};
  }
  // Files the place at the empty slot a probe ended at.
  void put(std::size_t slot, std::uint32_t hash, std::size_t place) {
    table_[slot] = (std::uint64_t(hash) << 32) | place;
  }
  // Files a place whose name the index does not hold yet, without comparing
  // names: what building an index anew from another takes.
  void add(std::uint32_t hash, std::size_t place) {
    const std::size_t mask = slots_ - 1;
    std::size_t slot = hash & mask;
    while (table_[slot] != kEmpty) slot = (slot + 1) & mask;
    put(slot, hash, place);
  }
  // Gives up the place at a slot a probe found it at; its slot stays taken
  // until the index is built anew, so that later names stay found.
  void giveUp(std::size_t slot) { table_[slot] = kGone; }

  // A lookup's memory, asked for ahead: the slot the hash picks first, and
  // the place held there (when there is one) for the name's own memory.
  void prefetch(std::uint32_t hash) const { __builtin_prefetch(&table_[hash & (slots_ - 1)]); }
  std::optional<std::size_t> firstPlace(std::uint32_t hash) const {
    const std::uint64_t held = table_[hash & (slots_ - 1)];
    if (held == kEmpty || held == kGone) return std::nullopt;
    return held & kPlaceBits;
  }

  // The hash filed with each place still held, by slot: what building the
  // index anew takes without hashing every name again.
  template <typename Visit>
  void forEach(Visit&& visit) const {
    for (std::size_t slot = 0; slot < slots_; slot++) {
      const std::uint64_t held = table_[slot];
      if (held != kEmpty && held != kGone) visit(std::uint32_t(held >> 32), std::size_t(held & kPlaceBits));
    }
  }

  // Places go below this.
  static constexpr std::size_t kMostPlaces = 0xfffffffe;

 private:
  static constexpr std::uint64_t kEmpty = UINT64_MAX;
  // Given up: a place past kMostPlaces, so no name's entry reads the same.
  static constexpr std::uint64_t kGone = UINT64_MAX - 1;
  static constexpr std::uint64_t kTagBits = 0xffffffff00000000u, kPlaceBits = 0xffffffffu;

  std::size_t slots_ = 0;  // a power of two
  LargeArray<std::uint64_t> table_;
};

}  // namespace vodarurer::support
