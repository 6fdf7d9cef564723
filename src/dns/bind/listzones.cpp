// The zone listing: walks named.conf and its includes in place, in the order
// the statements stand, and keeps the zones of the active view.
#include <algorithm>
#include <cstdint>
#include <numeric>
#include <utility>

#include "dns/bind/backend.h"
#include "dns/bind/comments.h"
#include "dns/bind/exclude.h"
#include "dns/bind/include_walker.h"
#include "dns/bind/patterns.h"
#include "dns/bind/zone_statement.h"
#include "logging/logging.h"
#include "support/lines.h"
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

// An included file is read where its include line stands, so a file included
// inside a view block declares its zones in that view; without that, every
// zone kept in a per-view file would vanish from the listing as soon as a
// view is active, and be reported as removed.
class ZoneCollector final : public WalkVisitor {
 public:
  ZoneCollector(const std::string& activeView, std::vector<std::string>& out) : activeView_(activeView), out_(out) {}

  bool incomplete() const { return incomplete_; }

  WalkStep onFile(IncludeWalker& walker, const WalkFile& file, const std::string& raw) override {
    const std::string text = stripBindComments(raw);
    zoneParserState parser;
    std::vector<viewFrame> views;
    support::LineScanner lines(text, support::kMaxLine1MiB);
    while (auto rawLine = lines.next()) {
      const std::string_view line = support::trimUnicodeSpace(*rawLine);
      if (line.empty()) continue;

      if (auto includePath = patterns::includeLinePath(line)) {
        std::string outer = std::exchange(enclosingView_, views.empty() ? enclosingView_ : views.back().name);
        walker.include(file, *includePath);
        enclosingView_ = std::move(outer);
        continue;
      }

      if (auto viewName = patterns::viewLineName(line)) {
        views.push_back(viewFrame{std::string(*viewName), 1});
        continue;
      }

      if (!views.empty()) {
        views.back().depth += std::count(line.begin(), line.end(), '{') - std::count(line.begin(), line.end(), '}');
        if (views.back().depth <= 0) {
          views.pop_back();
          continue;
        }
      }
      auto zone = parser.consumeLine(line);
      if (!zone) continue;
      const std::string& zoneView = views.empty() ? enclosingView_ : views.back().name;
      if (!activeView_.empty() && zoneView != activeView_) continue;
      out_.push_back(std::move(*zone));  // repeats are dropped once the walk is done
    }
    if (lines.error()) {
      logging::print("[bind][parse_error] parser=list_local_zones source={} err={}", support::quote(file.path),
                     lines.error()->message());
    }
    return WalkStep::Continue;
  }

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
    return WalkStep::Continue;
  }

  void onRevisit(const WalkFile& from, const std::string& target) override {
    logging::print("[bind][warn] skipping already visited include source={} target={}", support::quote(from.path),
                   support::quote(target));
  }

 private:
  const std::string& activeView_;
  std::vector<std::string>& out_;
  // The view in which the include line of the file being read stands (empty
  // for named.conf itself and for includes outside any view).
  std::string enclosingView_;
  bool incomplete_ = false;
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
  IncludeWalker(*files_, WalkRules{.cleanTargets = true, .reportRevisits = true}).walk(ConfPath, collector);
  listingIncomplete = collector.incomplete();
  keepFirstOccurrences(zones);
  return filterExcluded(std::move(zones), ExcludeZones);
}

}  // namespace vodarurer::dns::bind
