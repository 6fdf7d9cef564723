// The zone listing: walks named.conf and its includes in place, in the order
// the statements stand, and keeps the zones of the active view.
#include <algorithm>
#include <cstdint>
#include <numeric>

#include "dns/bind/backend.h"
#include "dns/bind/comments.h"
#include "dns/bind/exclude.h"
#include "dns/bind/file_reads.h"
#include "dns/bind/patterns.h"
#include "dns/bind/zone_statement.h"
#include "logging/logging.h"
#include "support/files.h"
#include "support/glob.h"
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

}  // namespace

std::vector<std::string> Backend::ListLocalZones() {
  listingIncomplete = false;
  if (support::trimUnicodeSpace(ConfPath).empty()) {
    logging::print("[bind][error] named_conf_path is empty; zone listing unavailable");
    listingIncomplete = true;
    return {};
  }
  EnsureViewSelection();
  std::unordered_set<std::string> visitedFiles;
  std::vector<std::string> zones;
  parseFile(ConfPath, visitedFiles, 0, zones);
  keepFirstOccurrences(zones);
  return filterExcluded(std::move(zones), ExcludeZones);
}

// An included file is read where its include line stands, so a file included
// inside a view block declares its zones in that view; without that, every
// zone kept in a per-view file would vanish from the listing as soon as a
// view is active, and be reported as removed.
void Backend::parseFile(const std::string& path, std::unordered_set<std::string>& visitedFiles, int depth,
                        std::vector<std::string>& out, const std::string& enclosingView) {
  if (depth > kMaxIncludeDepth) {
    logging::print("[bind][warn] maximum include recursion depth reached at {} (depth={})", support::quote(path),
                   depth);
    return;
  }
  const std::string resolved = support::resolvedOrClean(path);
  if (!visitedFiles.insert(resolved).second) return;

  std::string text;
  {
    FileRead raw = readConfigFile(resolved);
    if (!raw.text) {
      logging::print("[bind][error] cannot read {}: {} — zones in this file will be missing from the listing "
                     "this pass",
                     resolved, raw.text.error().message());
      listingIncomplete = true;
      return;
    }
    text = stripBindComments(*raw.text);
  }
  const std::string baseDir = support::dirName(resolved);

  zoneParserState parser;
  std::vector<viewFrame> views;
  support::LineScanner lines(text, support::kMaxLine1MiB);
  while (auto rawLine = lines.next()) {
    const std::string_view line = support::trimUnicodeSpace(*rawLine);
    if (line.empty()) continue;

    if (auto includePath = patterns::includeLinePath(line)) {
      std::string target = includePath->starts_with('/') ? std::string(*includePath)
                                                          : support::joinPath(baseDir, *includePath);
      for (const auto& candidate : support::globOrSelf(support::cleanPath(target))) {
        if (!support::pathExists(candidate)) continue;
        std::string candidateResolved = support::resolvedOrClean(candidate);
        if (visitedFiles.contains(candidateResolved)) {
          logging::print("[bind][warn] skipping already visited include source={} target={}",
                         support::quote(resolved), support::quote(candidateResolved));
          continue;
        }
        parseFile(candidateResolved, visitedFiles, depth + 1, out,
                  views.empty() ? enclosingView : views.back().name);
      }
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
    const std::string& zoneView = views.empty() ? enclosingView : views.back().name;
    if (!ActiveView.empty() && zoneView != ActiveView) continue;
    out.push_back(std::move(*zone));  // repeats are dropped once the walk is done
  }
  if (lines.error()) {
    logging::print("[bind][parse_error] parser=list_local_zones source={} err={}", support::quote(resolved),
                   lines.error()->message());
  }
}

}  // namespace vodarurer::dns::bind
