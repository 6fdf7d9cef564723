#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// A set of strings kept once each, back to back in one buffer, with an
// open-addressing index of where each starts. A million zone names cost a
// few allocations instead of a million, and a lookup touches the index and
// the one name it compares. Iteration gives the members in the order they
// were first inserted.
namespace vodarurer::support {

class PackedSet {
 public:
  class const_iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = std::string_view;
    using difference_type = std::ptrdiff_t;
    using pointer = void;
    using reference = std::string_view;

    const_iterator() = default;
    const_iterator(const PackedSet* set, std::size_t entry) : set_(set), entry_(entry) { skipErased(); }
    std::string_view operator*() const { return set_->at(entry_); }
    const_iterator& operator++() {
      ++entry_;
      skipErased();
      return *this;
    }
    const_iterator operator++(int) {
      auto old = *this;
      ++*this;
      return old;
    }
    friend bool operator==(const const_iterator& a, const const_iterator& b) { return a.entry_ == b.entry_; }

   private:
    void skipErased() {
      while (entry_ < set_->entries_.size() && set_->entries_[entry_].erased()) ++entry_;
    }
    const PackedSet* set_ = nullptr;
    std::size_t entry_ = 0;
  };
  using iterator = const_iterator;
  using value_type = std::string_view;

  PackedSet() = default;
  PackedSet(std::initializer_list<std::string_view> members);
  template <std::input_iterator Members>
  PackedSet(Members first, Members last) {
    for (; first != last; ++first) insert(*first);
  }

  // Room for `count` members of `bytes` bytes together.
  void reserve(std::size_t count, std::size_t bytes);
  // False when the set already holds it.
  bool insert(std::string_view member);
  // False when the set did not hold it.
  bool erase(std::string_view member);
  bool contains(std::string_view member) const { return find(member).has_value(); }
  // Whether each of the names is a member, in order. A name's lookup waits
  // for memory three times (its slot, its entry, the member's text); for a
  // long run of names those waits overlap, each name's memory fetched while
  // the names before it compare. Names: indexed by size_t, giving string_view.
  template <typename Names>
  std::vector<bool> containsEach(const Names& names) const;
  // The member's place among the places of every member inserted since the
  // set was last compacted (below places()): one array indexed by it marks
  // members seen without a second set.
  std::optional<std::size_t> find(std::string_view member) const;
  std::size_t places() const { return entries_.size(); }
  void clear();

  std::size_t size() const { return live_; }
  bool empty() const { return live_ == 0; }
  const_iterator begin() const { return {this, 0}; }
  const_iterator end() const { return {this, entries_.size()}; }

  // The same members, whatever their order.
  friend bool operator==(const PackedSet& a, const PackedSet& b);

 private:
  struct Entry {
    static constexpr std::uint32_t kErased = UINT32_MAX;
    std::size_t start = 0;
    std::uint32_t length = 0;
    std::uint32_t hash = 0;
    bool erased() const { return length == kErased; }
  };

  std::string_view at(std::size_t entry) const { return {text_.data() + entries_[entry].start, entries_[entry].length}; }
  // Its lower bits pick the first slot tried; the whole of it, kept with
  // the entry, spares most comparisons of names and a rebuild hashing again.
  static std::uint32_t hashOf(std::string_view member);
  // The slot that holds the member's entry, or the empty slot where it
  // would go.
  std::size_t slotOf(std::string_view member, std::uint32_t hash) const;
  // Builds the index again for at least `entries` entries, leaving erased
  // members out.
  void rebuild(std::size_t entries);

  // A lookup's memory, asked for ahead of the lookup; the stages of
  // containsEach().
  void prefetchSlot(std::uint32_t hash) const { __builtin_prefetch(&slots_[hash & (slots_.size() - 1)]); }
  void prefetchEntry(std::uint32_t hash) const {
    if (const std::uint32_t held = slots_[hash & (slots_.size() - 1)]) __builtin_prefetch(&entries_[held - 1]);
  }
  void prefetchText(std::uint32_t hash) const {
    if (const std::uint32_t held = slots_[hash & (slots_.size() - 1)]) {
      __builtin_prefetch(text_.data() + entries_[held - 1].start);
    }
  }

  std::string text_;
  std::vector<Entry> entries_;
  std::vector<std::uint32_t> slots_;  // entry index + 1; 0 for an empty slot
  std::size_t live_ = 0;
};

template <typename Names>
std::vector<bool> PackedSet::containsEach(const Names& names) const {
  const std::size_t count = names.size();
  std::vector<bool> found(count);
  if (slots_.empty()) return found;
  // Name i's slot is asked for at step i, its entry at step i + kStage, its
  // text at i + 2 * kStage, and it is compared at i + 3 * kStage.
  constexpr std::size_t kStage = 4, kRing = 16;
  std::uint32_t hashes[kRing];
  for (std::size_t step = 0; step < count + 3 * kStage; step++) {
    if (step < count) {
      hashes[step % kRing] = hashOf(names[step]);
      prefetchSlot(hashes[step % kRing]);
    }
    if (step >= kStage && step - kStage < count) prefetchEntry(hashes[(step - kStage) % kRing]);
    if (step >= 2 * kStage && step - 2 * kStage < count) prefetchText(hashes[(step - 2 * kStage) % kRing]);
    if (step >= 3 * kStage) {
      const std::size_t i = step - 3 * kStage;
      found[i] = slots_[slotOf(names[i], hashes[i % kRing])] != 0;
    }
  }
  return found;
}

}  // namespace vodarurer::support
