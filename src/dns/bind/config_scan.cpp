#include "dns/bind/config_scan.h"

#include <cstring>
#include <unordered_map>

#include <fmt/format.h>

#include "dns/bind/config_reader.h"
#include "support/textfmt.h"

namespace vodarurer::dns::bind {

namespace {

// The next size, in elements, of a first block that holds `capacity` and
// needs `needed`: doubled while it is small, then the full size at once, so
// that a large configuration copies and faults in little on the way.
template <class T>
std::size_t nextCapacity(std::size_t capacity, std::size_t needed, std::size_t full) {
  constexpr std::size_t kDoubledUpToBytes = 256 << 10;
  const std::size_t doubled = std::max(2 * capacity, needed);
  return doubled * sizeof(T) <= kDoubledUpToBytes ? doubled : full;
}

// A copy of the array's first `used` elements in a larger one.
template <class T>
support::LargeArray<T> grown(const support::LargeArray<T>& array, std::size_t used, std::size_t capacity) {
  auto bigger = support::newLargeArray<T>(capacity);
  if (used > 0) std::memcpy(bigger.get(), array.get(), used * sizeof(T));
  return bigger;
}

}  // namespace

void ZoneNames::roomForName(std::size_t length) {
  if (used_ + length <= capacity_) return;
  if (blocks_.size() == 1 && used_ + length <= kBlock) {
    capacity_ = nextCapacity<char>(capacity_, used_ + length, kBlock);
    blocks_.back() = grown(blocks_.back(), used_, capacity_);
    return;
  }
  if (blocks_.empty() && length <= kFirstBlock) {
    blocks_.push_back(support::newLargeArray<char>(kFirstBlock));
    capacity_ = kFirstBlock;
    return;
  }
  // A name longer than a block takes the room of as many blocks, so that
  // offsets keep telling the block.
  const std::size_t blocks = std::max<std::size_t>(1, (length + kBlock - 1) / kBlock);
  blocks_.push_back(support::newLargeArray<char>(blocks * kBlock));
  for (std::size_t extra = 1; extra < blocks; extra++) blocks_.emplace_back();
  capacity_ = blocks == 1 ? kBlock : length;  // nothing follows a name of many blocks
  used_ = 0;
}

void ZoneNames::add(std::string_view name, std::uint32_t view) {
  roomForName(name.size());
  const std::size_t first = blocks_.size() - std::max<std::size_t>(1, (name.size() + kBlock - 1) / kBlock);
  std::memcpy(blocks_[first].get() + used_, name.data(), name.size());
  const std::size_t slot = size_ % kRefsPerChunk;
  if (slot == 0) {
    refsCapacity_ = refs_.empty() ? kFirstRefs : kRefsPerChunk;
    refs_.push_back(support::newLargeArray<Ref>(refsCapacity_));
  } else if (slot == refsCapacity_) {
    refsCapacity_ = nextCapacity<Ref>(refsCapacity_, slot + 1, kRefsPerChunk);
    refs_.back() = grown(refs_.back(), slot, refsCapacity_);
  }
  refs_.back()[slot] = Ref{std::uint32_t(first * kBlock + used_), std::uint32_t(name.size()), view,
                           std::uint32_t(std::hash<std::string_view>{}(name))};
  size_++;
  used_ += name.size();
}

std::string_view ZoneNames::name(std::size_t i) const {
  const Ref& r = ref(i);
  return {blocks_[r.offset / kBlock].get() + r.offset % kBlock, r.length};
}

void ZoneNames::releaseBefore(std::size_t i) {
  const std::size_t keepFrom = i < size_ ? ref(i).offset / kBlock : blocks_.size();
  for (; released_ < keepFrom; released_++) blocks_[released_].reset();
  for (; releasedRefs_ < i / kRefsPerChunk; releasedRefs_++) refs_[releasedRefs_].reset();
}

namespace {

// Zones are read where their statements stand once includes are expanded
// in place, so a file included inside a view declares its zones in that
// view; without that, every zone kept in a per-view file would vanish from
// the listing as soon as a view is active, and be reported as removed.
// Anything that keeps a part of the configuration from being read marks the
// listing incomplete, so that its missing zones are never taken as removed.
//
// The view detection keeps its own, quieter account: a file that cannot be
// opened is left to the listing to report; one that opens but cannot be
// read, and text that does not read as configuration (a brace without its
// partner, say), count as a brace problem of the views.
class Scanner final : public ConfigReader {
 public:
  Scanner(ConfigScan& out, bool withZones) : out_(out), withZones_(withZones) { passOverBodies(); }

  WalkStep onUnreadable(const WalkFile& file, const support::FileRead& read) override {
    const std::string reason = support::logText(read.text.error().message());
    if (read.opened) viewsProblem(file, reason);
    out_.listingLog.push_back(fmt::format(
        "[bind][error] cannot read {}: {} — zones in this file will be missing from the listing this pass",
        support::logText(file.path), reason));
    out_.incomplete = true;
    return WalkStep::Continue;
  }

  WalkStep onTooDeep(const WalkFile& file) override {
    out_.listingLog.push_back(fmt::format("[bind][warn] maximum include recursion depth reached at {} (depth={})",
                                          support::logQuoted(file.path), file.depth));
    out_.incomplete = true;
    return WalkStep::Continue;
  }

  // named would not load the configuration as it stands: it is being
  // rewritten (a panel deleting a file and creating it again), or is read
  // from somewhere else than named reads it. Its zones are not taken as
  // removed.
  void onMissing(const WalkFile& from, std::string_view written, const std::string& path) override {
    ConfigReader::onMissing(from, written, path);
    out_.listingLog.push_back(fmt::format(
        "[bind][warn] include {} in {} not found (read as {}) — named would not load this configuration; the "
        "listing is incomplete and removals are held",
        support::logQuoted(written), support::logQuoted(from.path), support::logText(path)));
    out_.incomplete = true;
  }

  void onRevisit(const WalkFile& from, const std::string& target) override {
    out_.listingLog.push_back(fmt::format("[bind][warn] skipping already visited include source={} target={}",
                                          support::logQuoted(from.path), support::logQuoted(target)));
  }

 protected:
  void onBlockOpen(const std::vector<OpenBlock>& blocks) override {
    if (blocks.size() == 1 && blocks.front().kind == OpenBlock::Kind::view) {
      enterView(blocks.front().name);
    } else if (withZones_ && isZoneBlock(blocks)) {
      std::string_view name = blocks.back().name;
      if (name.ends_with('.')) name.remove_suffix(1);
      // The root zone (a hint, as a rule) is never a zone of this server's own.
      if (!name.empty()) out_.zones.add(name, blocks.size() == 2 ? currentView_ : ZoneNames::kNoView);
    }
  }

  // Repeated every listing, so only the selection's own warning tells of it.
  void onStructureError(const WalkFile& file, const StructureError& error) override {
    out_.views.bracesBalanced = false;
    out_.listingLog.push_back(fmt::format("[bind][parse_error] parser=list_local_zones source={} err={}",
                                          support::logQuoted(file.path), error.what));
    out_.incomplete = true;
  }

 private:
  void enterView(std::string_view name) {
    auto [it, added] = viewNumbers_.emplace(std::string(name), std::uint32_t(out_.viewNames.size() + 1));
    if (added) {
      out_.viewNames.emplace_back(name);
      if (!name.empty()) out_.views.names.emplace_back(name);
    }
    currentView_ = it->second;
  }

  void viewsProblem(const WalkFile& file, const std::string& reason) {
    out_.views.bracesBalanced = false;
    out_.detectionLog.push_back(fmt::format("[bind][parse_error] parser=detect_views source={} err={}",
                                            support::logQuoted(file.reached), reason));
  }

  ConfigScan& out_;
  const bool withZones_;
  std::unordered_map<std::string, std::uint32_t> viewNumbers_;
  std::uint32_t currentView_ = ZoneNames::kNoView;
};

}  // namespace

ConfigScan scanConfiguration(const ServerView& view, const std::string& confPath, bool withZones) {
  ConfigScan scan;
  Scanner(scan, withZones).read(view, confPath, WalkRules{.reportRevisits = true}, &scan.trail);
  return scan;
}

}  // namespace vodarurer::dns::bind
