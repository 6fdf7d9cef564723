// View detection and selection: which views the configuration declares, and
// which one the listing keeps. The choice is logged only when something
// changed since the previous listing, so a daemon that lists every few
// seconds does not repeat itself.
#include <algorithm>
#include <unordered_set>

#include "dns/bind/backend.h"
#include "dns/bind/config_reader.h"
#include "logging/logging.h"
#include "support/textfmt.h"
#include "support/utf8.h"

namespace vodarurer::dns::bind {

namespace {

bool containsName(const std::vector<std::string>& names, const std::string& name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

// The views are read like the listing reads them, so that the selection
// and the listing agree on what the configuration declares. A file that
// cannot be opened is skipped silently (the listing reports it); one that
// opens but cannot be read, and text that does not read as configuration
// (a brace without its partner, say), count as a brace problem.
class ViewScanner final : public ConfigReader {
 public:
  DetectedViews found;

  WalkStep onUnreadable(const WalkFile& file, const FileRead& read) override {
    if (read.opened) parseError(file, read.text.error().message());
    return WalkStep::Continue;
  }

 protected:
  void onBlockOpen(std::vector<OpenBlock>& blocks) override {
    if (blocks.size() != 1 || blocks.front().keyword != "view") return;
    const std::string& name = blocks.front().name;
    if (!name.empty() && seen_.insert(name).second) found.names.push_back(name);
  }

  // Repeated every listing, so only the selection's own warning tells of it.
  void onStructureError(const WalkFile&, const StructureError&) override { found.bracesBalanced = false; }

 private:
  void parseError(const WalkFile& file, const std::string& problem) {
    found.bracesBalanced = false;
    logging::print("[bind][parse_error] parser=detect_views source={} err={}", support::quote(file.path), problem);
  }

  std::unordered_set<std::string> seen_;
};

}  // namespace

DetectedViews Backend::detectViews() {
  if (support::trimUnicodeSpace(ConfPath).empty()) return {};
  ViewScanner scanner;
  scanner.read(*files_, ConfPath, WalkRules{.readResolved = false});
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
