#include "support/name_set.h"

#include <algorithm>

namespace vodarurer::support {

NameSet::NameSet(std::initializer_list<std::string_view> members) {
  for (const auto member : members) insert(member);
}

void NameSet::reserve(std::size_t count, std::size_t bytes) {
  // Built anew first: a rebuild that leaves erased members out makes a new
  // list.
  if (index_.empty() || count > index_.room()) rebuild(count);
  names_.reserve(count, bytes);
}

std::optional<std::size_t> NameSet::find(std::string_view member) const {
  if (index_.empty()) return std::nullopt;
  return index_.probe(names_, member, nameHash(member)).place;
}

bool NameSet::insert(std::string_view member) {
  // Erased members count towards the index's room: probes stay short. A
  // rebuild leaves room for half as many again, so that erasing and
  // inserting in turn does not rebuild at every step.
  if (index_.empty() || names_.size() + 1 > index_.room()) rebuild(live_ + 1 + live_ / 2);
  const std::uint32_t hash = nameHash(member);
  const NameIndex::Probe probe = index_.probe(names_, member, hash);
  if (probe.place) return false;
  index_.put(probe.slot, hash, names_.size());
  names_.push_back(member);
  live_++;
  return true;
}

bool NameSet::erase(std::string_view member) {
  if (index_.empty()) return false;
  const NameIndex::Probe probe = index_.probe(names_, member, nameHash(member));
  if (!probe.place) return false;
  index_.giveUp(probe.slot);
  if (erased_.size() < names_.size()) erased_.resize(names_.size());
  erased_[*probe.place] = true;
  live_--;
  return true;
}

void NameSet::rebuild(std::size_t most) {
  NameIndex index(std::max(most, live_));
  if (live_ == names_.size()) {
    index_.forEach([&](std::uint32_t hash, std::size_t place) { index.add(hash, place); });
  } else {
    NameList kept;
    kept.reserve(live_, names_.bytes());
    std::vector<std::uint32_t> movedTo(names_.size());
    for (std::size_t place = 0; place < names_.size(); place++) {
      if (erased(place)) continue;
      movedTo[place] = std::uint32_t(kept.size());
      kept.push_back(names_[place]);
    }
    // The hashes filed with the members serve again.
    index_.forEach([&](std::uint32_t hash, std::size_t place) { index.add(hash, movedTo[place]); });
    names_ = std::move(kept);
    erased_.clear();
  }
  index_ = std::move(index);
}

bool operator==(const NameSet& a, const NameSet& b) {
  if (a.size() != b.size()) return false;
  for (const auto member : a) {
    if (!b.contains(member)) return false;
  }
  return true;
}

}  // namespace vodarurer::support
