/*
 * Appends each string to text_, describes it in entries_ and finds it through slots_, a
 * linear-probing table of entry numbers. Erasing only marks the entry; rebuild() later drops
 * marked entries and refills the table. Views handed out point into text_, so an insert or reserve
 * may leave them dangling, and places shift when a rebuild compacts.
 */
#include "support/packed_set.h"

#include <bit>
#include <functional>

namespace vodarurer::support {

namespace {

constexpr std::size_t kMinSlots = 16;

}  // namespace

PackedSet::PackedSet(std::initializer_list<std::string_view> members) {
  for (const auto member : members) insert(member);
}

std::uint32_t PackedSet::hashOf(std::string_view member) {
  return std::uint32_t(std::hash<std::string_view>{}(member));
}

void PackedSet::reserve(std::size_t count, std::size_t bytes) {
  text_.reserve(bytes);
  entries_.reserve(count);
  if (count * 2 > slots_.size()) rebuild(count);
}

std::size_t PackedSet::slotOf(std::string_view member, std::uint32_t hash) const {
  // The slot count is a power of two, so the mask stands in for a modulo. The table must not be
  // empty here; being at most half full, it has an empty slot that ends the loop.
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t slot = hash & mask;; slot = (slot + 1) & mask) {
    const std::uint32_t held = slots_[slot];
    if (held == 0) return slot;
    const Entry& entry = entries_[held - 1];
    // An erased entry must be ruled out before at(), as its length is only a marker. Probing goes
    // on past it, so members placed behind it stay reachable.
    if (entry.hash == hash && !entry.erased() && at(held - 1) == member) return slot;
  }
}

std::optional<std::size_t> PackedSet::find(std::string_view member) const {
  if (slots_.empty()) return std::nullopt;
  const std::uint32_t held = slots_[slotOf(member, hashOf(member))];
  if (held == 0) return std::nullopt;
  return held - 1;
}

bool PackedSet::insert(std::string_view member) {
  // Half full at most, erased entries counted: probes stay short. A
  // rebuild leaves room for half as many again, so that erasing and
  // inserting in turn does not rebuild at every step.
  if ((entries_.size() + 1) * 2 > slots_.size()) rebuild(live_ + 1 + live_ / 2);
  const std::uint32_t hash = hashOf(member);
  const std::size_t slot = slotOf(member, hash);
  if (slots_[slot] != 0) return false;
  entries_.push_back({.start = text_.size(), .length = std::uint32_t(member.size()), .hash = hash});
  text_.append(member);
  // Taken after the push, the count is the new entry's index plus one, which leaves 0 free to mean
  // empty.
  slots_[slot] = std::uint32_t(entries_.size());
  live_++;
  return true;
}

bool PackedSet::erase(std::string_view member) {
  const auto entry = find(member);
  if (!entry) return false;
  // The entry stays in the index, passed over, until the next rebuild.
  entries_[*entry].length = Entry::kErased;
  live_--;
  return true;
}

void PackedSet::clear() {
  text_.clear();
  entries_.clear();
  slots_.clear();
  live_ = 0;
}

void PackedSet::rebuild(std::size_t entries) {
  // Only erased entries make the counts differ; otherwise text and places stay as they are.
  if (live_ != entries_.size()) {
    std::string text;
    text.reserve(text_.size());
    std::vector<Entry> kept;
    kept.reserve(std::max(entries, live_));
    for (std::size_t i = 0; i < entries_.size(); i++) {
      if (entries_[i].erased()) continue;
      kept.push_back({.start = text.size(), .length = entries_[i].length, .hash = entries_[i].hash});
      text.append(at(i));
    }
    text_ = std::move(text);
    entries_ = std::move(kept);
  }
  // At least twice the entries, rounded up to a power of two. With eight live members in 16 slots,
  // the ninth insert asks for 13 entries, and 26 rounds up to 32 slots.
  slots_.assign(std::max(kMinSlots, std::bit_ceil(std::max(entries, entries_.size()) * 2)), 0);
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t i = 0; i < entries_.size(); i++) {
    // The remaining entries are distinct, so the first empty slot will do without comparing names.
    std::size_t slot = entries_[i].hash & mask;
    while (slots_[slot] != 0) slot = (slot + 1) & mask;
    slots_[slot] = std::uint32_t(i + 1);
  }
}

bool operator==(const PackedSet& a, const PackedSet& b) {
  // Members are unique, so with equal sizes finding all of a in b is enough.
  if (a.size() != b.size()) return false;
  for (const auto member : a) {
    if (!b.contains(member)) return false;
  }
  return true;
}

}  // namespace vodarurer::support
