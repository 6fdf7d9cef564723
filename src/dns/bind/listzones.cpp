// The zone listing: reads named.conf and its includes as named does, in the
// order the statements stand, and keeps the zones of the active view.
#include <algorithm>
#include <cstdint>
#include <numeric>

#include "dns/bind/backend.h"
#include "dns/bind/exclude.h"
#include "dns/bind/config_reader.h"
#include "logging/logging.h"
#include "support/textfmt.h"
#include "support/utf8.h"

namespace vodarurer::dns::bind {

namespace {

// Drops every name that occurred before, keeping the first one in its place.
// A sort of positions does this without a hash set of every zone name,
// which dominated the listing of large configurations.
void keepFirstOccurrences(std::vector<std::string>& names) {
  std::vector<std::uint32_t> order(names.size());
  std::iota(order.begin(), order.end(), 0u);
  std::sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
    int c = names[a].compare(names[b]);
    return c != 0 ? c < 0 : a < b;
  });
  std::vector<bool> repeated(names.size());
  for (std::size_t i = 1; i < order.size(); i++) {
    if (names[order[i]] == names[order[i - 1]]) repeated[order[i]] = true;
  }
  std::size_t kept = 0;
  for (std::size_t i = 0; i < names.size(); i++) {
    if (repeated[i]) continue;
    if (kept != i) names[kept] = std::move(names[i]);
    kept++;
  }
  names.resize(kept);
}

// Zones are read where their statements stand once includes are expanded
// in place, so a file included inside a view declares its zones in that
// view; without that, every zone kept in a per-view file would vanish from
// the listing as soon as a view is active, and be reported as removed.
// Anything that keeps a part of the configuration from being read marks the
// listing incomplete, so that its missing zones are never taken as removed.
class ZoneCollector final : public ConfigReader {
 public:
  ZoneCollector(const std::string& activeView, std::vector<std::string>& out) : activeView_(activeView), out_(out) {}

  bool incomplete() const { return incomplete_; }
  bool enteredActiveView() const { return enteredActiveView_; }

  WalkStep onUnreadable(const WalkFile& file, const FileRead& read) override {
    logging::print("[bind][error] cannot read {}: {} — zones in this file will be missing from the listing "
                   "this pass",
                   file.path, read.text.error().message());
    incomplete_ = true;
    return WalkStep::Continue;
  }

  WalkStep onTooDeep(const WalkFile& file) override {
    logging::print("[bind][warn] maximum include recursion depth reached at {} (depth={})", support::quote(file.path),
                   file.depth);
    incomplete_ = true;
    return WalkStep::Continue;
  }

  void onRevisit(const WalkFile& from, const std::string& target) override {
    logging::print("[bind][warn] skipping already visited include source={} target={}", support::quote(from.path),
                   support::quote(target));
  }

 protected:
  void onBlockOpen(std::vector<OpenBlock>& blocks) override {
    if (blocks.size() == 1 && blocks.front().keyword == "view" && blocks.front().name == activeView_) {
      enteredActiveView_ = true;
    }
    if (!isZoneBlock(blocks) || (!activeView_.empty() && viewOf(blocks) != activeView_)) return;
    std::string name = std::move(blocks.back().name);
    if (name.ends_with('.')) name.pop_back();
    // The root zone (a hint, as a rule) is never a zone of this server's own.
    if (!name.empty()) out_.push_back(std::move(name));  // repeats are dropped once the walk is done
  }

  void onStructureError(const WalkFile& file, const StructureError& error) override {
    logging::print("[bind][parse_error] parser=list_local_zones source={} err={}", support::quote(file.path), error.what);
    incomplete_ = true;
  }

 private:
  const std::string& activeView_;
  std::vector<std::string>& out_;
  bool incomplete_ = false;
  bool enteredActiveView_ = false;
};

}  // namespace

std::vector<std::string> Backend::ListLocalZones() {
  listingIncomplete = false;
  if (support::trimUnicodeSpace(ConfPath).empty()) {
    logging::print("[bind][error] named_conf_path is empty; zone listing unavailable");
    listingIncomplete = true;
    return {};
  }
  EnsureViewSelection();
  std::vector<std::string> zones;
  ZoneCollector collector(ActiveView, zones);
  collector.read(*files_, ConfPath, WalkRules{.reportRevisits = true});
  listingIncomplete = collector.incomplete();
  // The selection saw the view a moment ago; a listing that never entered
  // it has not read the zones it is meant to report.
  if (!ActiveView.empty() && !collector.enteredActiveView()) {
    if (!listingIncomplete) {
      logging::print("[bind][error] view '{}' not found while listing — its zones will be missing from the "
                     "listing this pass",
                     ActiveView);
    }
    listingIncomplete = true;
  }
  keepFirstOccurrences(zones);
  return filterExcluded(std::move(zones), ExcludeZones);
}

}  // namespace vodarurer::dns::bind
