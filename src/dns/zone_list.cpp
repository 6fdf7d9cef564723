#include "dns/zone_list.h"

#include <algorithm>

#include "support/large_array.h"

namespace vodarurer::dns {

ZoneList::ZoneList(std::initializer_list<std::string_view> names) {
  for (std::string_view name : names) push_back(name);
}

ZoneList::ZoneList(const std::vector<std::string>& names) {
  for (const auto& name : names) push_back(name);
}

void ZoneList::reserve(std::size_t names, std::size_t bytes) {
  ends_.reserve(names);
  text_.reserve(bytes);
  // Nearly all of it is written next; asked for whole, it costs one call
  // instead of a page fault per 4 KiB.
  support::prefault(ends_.data() + ends_.size(), (ends_.capacity() - ends_.size()) * sizeof(std::size_t));
  support::prefault(text_.data() + text_.size(), text_.capacity() - text_.size());
}

void ZoneList::push_back(std::string_view name) {
  text_.append(name);
  ends_.push_back(text_.size());
}

std::vector<std::string> ZoneList::strings() const { return {begin(), end()}; }

bool operator==(const ZoneList& a, const std::vector<std::string>& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end());
}

}  // namespace vodarurer::dns
