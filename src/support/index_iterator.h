#pragma once

#include <cstddef>

namespace vodarurer::support {

// An iterator over a container that hands out its elements by value, made
// on the way from a compact layout (views into a text of its own, say):
// `*it` is `container[i]`.
template <class Container>
class IndexIterator {
 public:
  IndexIterator(const Container& container, std::size_t i) : container_(&container), i_(i) {}
  auto operator*() const { return (*container_)[i_]; }
  IndexIterator& operator++() {
    ++i_;
    return *this;
  }
  bool operator==(const IndexIterator&) const = default;

 private:
  const Container* container_;
  std::size_t i_;
};

}  // namespace vodarurer::support
