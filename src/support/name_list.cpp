#include "support/name_list.h"

#include <algorithm>

#include "support/large_array.h"

namespace vodarurer::support {

NameList::NameList(std::initializer_list<std::string_view> names) {
  for (std::string_view name : names) push_back(name);
}

NameList::NameList(const std::vector<std::string>& names) {
  for (const auto& name : names) push_back(name);
}

void NameList::reserve(std::size_t names, std::size_t bytes) {
  ends_.reserve(names);
  text_.reserve(bytes);
  // Nearly all of it is written next; asked for whole, it costs one call
  // instead of a page fault per 4 KiB.
  prefault(ends_.data() + ends_.size(), (ends_.capacity() - ends_.size()) * sizeof(std::size_t));
  prefault(text_.data() + text_.size(), text_.capacity() - text_.size());
}

void NameList::push_back(std::string_view name) {
  text_.append(name);
  ends_.push_back(text_.size());
}

std::vector<std::string> NameList::strings() const { return {begin(), end()}; }

bool operator==(const NameList& a, const std::vector<std::string>& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end());
}

}  // namespace vodarurer::support
