#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/name_index.h"
#include "support/name_list.h"

// A set of names kept once each: a NameList of the members in the order
// they were first inserted, and a NameIndex over it. A million zone names
// cost a few allocations instead of a million, and a lookup touches the
// index and the one name it compares. An erased member's text stays in the
// list, passed over, until the index is next built anew.
namespace vodarurer::support {

class NameSet {
 public:
  class const_iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = std::string_view;
    using difference_type = std::ptrdiff_t;
    using pointer = void;
    using reference = std::string_view;

    const_iterator() = default;
    const_iterator(const NameSet* set, std::size_t place) : set_(set), place_(place) { skipErased(); }
    std::string_view operator*() const { return set_->names_[place_]; }
    const_iterator& operator++() {
      ++place_;
      skipErased();
      return *this;
    }
    const_iterator operator++(int) {
      auto old = *this;
      ++*this;
      return old;
    }
    friend bool operator==(const const_iterator& a, const const_iterator& b) { return a.place_ == b.place_; }

   private:
    void skipErased() {
      while (place_ < set_->names_.size() && set_->erased(place_)) ++place_;
    }
    const NameSet* set_ = nullptr;
    std::size_t place_ = 0;
  };
  using iterator = const_iterator;
  using value_type = std::string_view;

  NameSet() = default;
  NameSet(std::initializer_list<std::string_view> members);
  template <std::input_iterator Members>
  NameSet(Members first, Members last) {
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
  // for memory three times (its slot, where its candidate's text lies, that
  // text); for a long run of names those waits overlap, each name's memory
  // fetched while the names before it compare. Names: indexed by size_t,
  // giving string_view.
  template <typename Names>
  std::vector<bool> containsEach(const Names& names) const;
  // The member's place among the places of every member inserted since the
  // set was last compacted (below places()): one array indexed by it marks
  // members seen without a second set.
  std::optional<std::size_t> find(std::string_view member) const;
  std::size_t places() const { return names_.size(); }
  void clear() { *this = NameSet(); }

  std::size_t size() const { return live_; }
  bool empty() const { return live_ == 0; }
  const_iterator begin() const { return {this, 0}; }
  const_iterator end() const { return {this, names_.size()}; }

  // The same members, whatever their order.
  friend bool operator==(const NameSet& a, const NameSet& b);

 private:
  bool erased(std::size_t place) const { return place < erased_.size() && erased_[place]; }
  // Builds the index anew with room for at least `most` members, leaving
  // erased members out of the list.
  void rebuild(std::size_t most);

  NameList names_;
  NameIndex index_;
  std::vector<bool> erased_;  // by place; empty until a member is erased
  std::size_t live_ = 0;
};

template <typename Names>
std::vector<bool> NameSet::containsEach(const Names& names) const {
  const std::size_t count = names.size();
  std::vector<bool> found(count);
  if (index_.empty()) return found;
  // Name i's slot is asked for at step i, its candidate's bounds at step
  // i + kStage, its text at i + 2 * kStage, and it is compared at
  // i + 3 * kStage.
  constexpr std::size_t kStage = 4, kRing = 16;
  std::uint32_t hashes[kRing];
  for (std::size_t step = 0; step < count + 3 * kStage; step++) {
    if (step < count) {
      hashes[step % kRing] = nameHash(names[step]);
      index_.prefetch(hashes[step % kRing]);
    }
    if (step >= kStage && step - kStage < count) {
      if (const auto place = index_.firstPlace(hashes[(step - kStage) % kRing])) names_.prefetchBounds(*place);
    }
    if (step >= 2 * kStage && step - 2 * kStage < count) {
      if (const auto place = index_.firstPlace(hashes[(step - 2 * kStage) % kRing])) names_.prefetchText(*place);
    }
    if (step >= 3 * kStage) {
      const std::size_t i = step - 3 * kStage;
      found[i] = index_.probe(names_, names[i], hashes[i % kRing]).place.has_value();
    }
  }
  return found;
}

}  // namespace vodarurer::support
