// View detection and selection: which views the configuration declares, and
// which one the listing keeps. The choice is logged only when something
// changed since the previous listing, so a daemon that lists every few
// seconds does not repeat itself.
#include <algorithm>

#include "dns/bind/backend.h"
#include "dns/bind/include_walker.h"
#include "dns/bind/patterns.h"
#include "logging/logging.h"
#include "support/lines.h"
#include "support/textfmt.h"
#include "support/utf8.h"

namespace vodarurer::dns::bind {

namespace {

bool containsName(const std::vector<std::string>& names, const std::string& name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

// Comments are not removed and paths are taken as written: a view line inside
// a comment counts. Includes are followed at most once per detection and no
// deeper than the listing goes, so a configuration whose includes form a
// cycle is still scanned to its end.
class ViewScanner final : public WalkVisitor {
 public:
  DetectedViews found;

  WalkStep onFile(IncludeWalker& walker, const WalkFile& file, const std::string& text) override {
    std::vector<viewFrame> stack;
    support::LineScanner lines(text, support::kMaxLine1MiB);
    while (auto rawLine = lines.next()) {
      const std::string_view line = support::trimUnicodeSpace(*rawLine);
      if (auto includePath = patterns::includeLinePath(line)) {
        walker.include(file, *includePath);
        continue;
      }
      if (auto viewName = patterns::viewLineName(line)) {
        std::string name(support::trimUnicodeSpace(*viewName));
        if (!name.empty() && seen_.insert(name).second) found.names.push_back(name);
        stack.push_back(viewFrame{std::move(name), 1});
        continue;
      }
      if (stack.empty()) continue;
      stack.back().depth += std::count(line.begin(), line.end(), '{') - std::count(line.begin(), line.end(), '}');
      if (stack.back().depth < 0) {
        found.bracesBalanced = false;
        stack.clear();
      } else if (stack.back().depth == 0) {
        stack.pop_back();
      }
    }
    if (lines.error()) parseError(file, *lines.error());
    if (!stack.empty()) found.bracesBalanced = false;
    return WalkStep::Continue;
  }

  // A file that cannot be opened is skipped silently (the listing reports
  // it); one that opens but cannot be read counts as a brace problem.
  WalkStep onUnreadable(const WalkFile& file, const FileRead& read) override {
    if (read.opened) parseError(file, read.text.error());
    return WalkStep::Continue;
  }

 private:
  void parseError(const WalkFile& file, const Error& e) {
    found.bracesBalanced = false;
    logging::print("[bind][parse_error] parser=detect_views source={} err={}", support::quote(file.path), e.message());
  }

  std::unordered_set<std::string> seen_;
};

}  // namespace

DetectedViews Backend::detectViews() {
  if (support::trimUnicodeSpace(ConfPath).empty()) return {};
  ViewScanner scanner;
  IncludeWalker(*files_, WalkRules{.readResolved = false}).walk(ConfPath, scanner);
  return std::move(scanner.found);
}

ViewSelection Backend::EnsureViewSelection() {
  const DetectedViews detected = detectViews();
  const std::vector<std::string>& views = detected.names;
  const std::string sig = support::join(views, ",") + "|braceOk=" + (detected.bracesBalanced ? "true" : "false");
  const bool unchanged = sig == lastViewsSig;
  const std::string configured = ActiveView;
  const char* braceWarning = "[bind][warn] possible syntax issue in view blocks (brace mismatch)";

  if (!views.empty()) {
    if (!unchanged) logging::print("[bind] detected views: {}", support::join(views, ", "));
    if (!configured.empty()) {
      if (containsName(views, configured)) {
        if (!(unchanged && lastLoggedView == configured)) {
          logging::print("[bind] using ACTIVE_VIEW '{}'", configured);
          if (!detected.bracesBalanced) logging::write(braceWarning);
        }
        lastViewsSig = sig;
        lastLoggedView = configured;
        lastHadViews = true;
        return {configured, true};
      }
      if (!(unchanged && lastLoggedView == configured)) {
        logging::print("[bind][warn] ACTIVE_VIEW '{}' not found among views; attempting fallback", configured);
      }
    }
    std::string chosen = containsName(views, "internal")   ? "internal"
                         : containsName(views, "external") ? "external"
                                                           : views.front();
    if (!(unchanged && configured == chosen)) {
      if (!configured.empty()) {
        logging::print("[bind][warn] falling back to '{}'", chosen);
      } else {
        logging::print("[bind] ACTIVE_VIEW is empty; auto-selected '{}'", chosen);
      }
    }
    ActiveView = chosen;
    if (!detected.bracesBalanced && !(unchanged && lastLoggedView == chosen)) logging::write(braceWarning);
    lastViewsSig = sig;
    lastLoggedView = chosen;
    lastHadViews = true;
    return {chosen, true};
  }

  if (!detected.bracesBalanced && !unchanged) {
    logging::write("[bind][warn] possible syntax issue in views (brace mismatch), but no views detected");
  }
  if (!support::trimUnicodeSpace(configured).empty()) {
    if (!unchanged || lastHadViews || !lastLoggedView.empty()) {
      logging::print("[bind][warn] ACTIVE_VIEW '{}' set, but no views exist; ignoring", configured);
    }
    ActiveView.clear();
  } else if (!unchanged) {
    logging::write("[bind] no views detected; listing zones from global scope");
  }
  lastViewsSig = sig;
  lastLoggedView = ActiveView;
  lastHadViews = false;
  return {};
}

}  // namespace vodarurer::dns::bind
