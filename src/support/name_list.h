#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

// Names (of zones, mostly) packed back to back in one buffer, in order. Kept
// as one string each, a hundred thousand zones cost as many allocations,
// whose pages faulted in again on every tick (the daemon gives its memory
// back after each); packed, they cost two. The packed name family:
//   NameList     the names in order (a listing, the controller's list);
//   NameIndex    an open table of places in a list, found by name;
//   NameSet      a list and its index: each name once, in insertion order;
//   TaggedNames  a long reading's names with a tag each, in blocks let go
//                as they are read (tagged_names.h).
// One hash (nameHash) serves them all, so a hash taken while a name was at
// hand is good for any of them.
namespace vodarurer::support {

// The hash the family files names under.
inline std::uint32_t nameHash(std::string_view name) { return std::uint32_t(std::hash<std::string_view>{}(name)); }

class NameList {
 public:
  class const_iterator {
   public:
    using iterator_category = std::random_access_iterator_tag;
    using value_type = std::string_view;
    using difference_type = std::ptrdiff_t;
    using pointer = void;
    using reference = std::string_view;

    const_iterator() = default;
    const_iterator(const NameList* list, std::size_t i) : list_(list), i_(i) {}
    std::string_view operator*() const { return (*list_)[i_]; }
    std::string_view operator[](difference_type n) const { return (*list_)[i_ + n]; }
    const_iterator& operator++() { ++i_; return *this; }
    const_iterator operator++(int) { auto old = *this; ++i_; return old; }
    const_iterator& operator--() { --i_; return *this; }
    const_iterator operator--(int) { auto old = *this; --i_; return old; }
    const_iterator& operator+=(difference_type n) { i_ += n; return *this; }
    const_iterator& operator-=(difference_type n) { i_ -= n; return *this; }
    friend const_iterator operator+(const_iterator it, difference_type n) { return it += n; }
    friend const_iterator operator+(difference_type n, const_iterator it) { return it += n; }
    friend const_iterator operator-(const_iterator it, difference_type n) { return it -= n; }
    friend difference_type operator-(const const_iterator& a, const const_iterator& b) {
      return difference_type(a.i_) - difference_type(b.i_);
    }
    friend bool operator==(const const_iterator& a, const const_iterator& b) { return a.i_ == b.i_; }
    friend auto operator<=>(const const_iterator& a, const const_iterator& b) { return a.i_ <=> b.i_; }

   private:
    const NameList* list_ = nullptr;
    std::size_t i_ = 0;
  };
  using iterator = const_iterator;
  using value_type = std::string_view;

  NameList() = default;
  NameList(std::initializer_list<std::string_view> names);
  explicit NameList(const std::vector<std::string>& names);
  template <std::input_iterator Names>
  NameList(Names first, Names last) {
    for (; first != last; ++first) push_back(*first);
  }

  // Room for `names` names of `bytes` bytes together, asked of the kernel
  // at once when it is large.
  void reserve(std::size_t names, std::size_t bytes);
  void push_back(std::string_view name);

  std::size_t size() const { return ends_.size(); }
  // The bytes of every name together.
  std::size_t bytes() const { return text_.size(); }
  bool empty() const { return ends_.empty(); }
  std::string_view operator[](std::size_t i) const {
    const std::size_t start = i == 0 ? 0 : ends_[i - 1];
    return std::string_view(text_).substr(start, ends_[i] - start);
  }
  const_iterator begin() const { return {this, 0}; }
  const_iterator end() const { return {this, size()}; }

  // The names as strings, for the few callers that keep or send them so.
  std::vector<std::string> strings() const;

  // Asks ahead for the memory that reading name i takes: where it starts
  // and ends, then its text.
  void prefetchBounds(std::size_t i) const { __builtin_prefetch(&ends_[i == 0 ? 0 : i - 1]); }
  void prefetchText(std::size_t i) const { __builtin_prefetch(text_.data() + (i == 0 ? 0 : ends_[i - 1])); }

  friend bool operator==(const NameList& a, const NameList& b) { return a.ends_ == b.ends_ && a.text_ == b.text_; }
  friend bool operator==(const NameList& a, const std::vector<std::string>& b);

 private:
  std::string text_;               // every name, back to back
  std::vector<std::size_t> ends_;  // where each name ends in text_
};

}  // namespace vodarurer::support
