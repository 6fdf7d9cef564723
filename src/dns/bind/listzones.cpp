// The zone listing: walks named.conf and its includes in place, in the order
// the statements stand, and keeps the zones of the active view.
#include <algorithm>

#include "dns/bind/backend.h"
#include "dns/bind/comments.h"
#include "dns/bind/exclude.h"
#include "dns/bind/patterns.h"
#include "dns/bind/zone_statement.h"
#include "logging/logging.h"
#include "support/files.h"
#include "support/glob.h"
#include "support/lines.h"
#include "support/textfmt.h"
#include "support/utf8.h"

namespace vodarurer::dns::bind {

std::vector<std::string> Backend::ListLocalZones() {
  listingIncomplete = false;
  if (support::trimUnicodeSpace(ConfPath).empty()) {
    logging::print("[bind][error] named_conf_path is empty; zone listing unavailable");
    listingIncomplete = true;
    return {};
  }
  EnsureViewSelection();
  std::unordered_set<std::string> seenZones, visitedFiles;
  std::vector<std::string> zones;
  parseFile(ConfPath, seenZones, visitedFiles, 0, zones);
  return filterExcluded(std::move(zones), ExcludeZones);
}

// An included file is read where its include line stands, so a file included
// inside a view block declares its zones in that view; without that, every
// zone kept in a per-view file would vanish from the listing as soon as a
// view is active, and be reported as removed.
void Backend::parseFile(const std::string& path, std::unordered_set<std::string>& seenZones,
                        std::unordered_set<std::string>& visitedFiles, int depth, std::vector<std::string>& out,
                        const std::string& enclosingView) {
  if (depth > kMaxIncludeDepth) {
    logging::print("[bind][warn] maximum include recursion depth reached at {} (depth={})", support::quote(path),
                   depth);
    return;
  }
  const std::string resolved = support::resolvedOrClean(path);
  if (!visitedFiles.insert(resolved).second) return;

  auto raw = support::readFile(resolved);
  if (!raw) {
    logging::print("[bind][error] cannot read {}: {} — zones in this file will be missing from the listing this pass",
                   resolved, raw.error().message());
    listingIncomplete = true;
    return;
  }
  const std::string text = stripBindComments(*raw);
  raw->clear();
  raw->shrink_to_fit();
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
        parseFile(candidateResolved, seenZones, visitedFiles, depth + 1, out,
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
    if (seenZones.insert(*zone).second) out.push_back(std::move(*zone));
  }
  if (lines.error()) {
    logging::print("[bind][parse_error] parser=list_local_zones source={} err={}", support::quote(resolved),
                   lines.error()->message());
  }
}

}  // namespace vodarurer::dns::bind
