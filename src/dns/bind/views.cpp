// View detection and selection: which views the configuration declares, and
// which one the listing keeps. The choice is logged only when something
// changed since the previous listing, so a daemon that lists every few
// seconds does not repeat itself.
#include <algorithm>

#include "dns/bind/backend.h"
#include "dns/bind/config_scan.h"
#include "logging/logging.h"
#include "support/textfmt.h"

namespace vodarurer::dns::bind {

namespace {

bool containsName(const std::vector<std::string>& names, const std::string& name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

}  // namespace

std::string preferredView(const std::vector<std::string>& views, const std::string& configured) {
  if (views.empty()) return "";
  if (!configured.empty() && containsName(views, configured)) return configured;
  return containsName(views, "internal")   ? "internal"
         : containsName(views, "external") ? "external"
                                           : views.front();
}

namespace {

// The view the listing keeps for the views detected.
ViewSelection chooseView(const std::vector<std::string>& views, const std::string& configured) {
  if (views.empty()) return {};
  return {preferredView(views, configured), true};
}

}  // namespace

DetectedViews Backend::detectViews() {
  if (named_.configuredPath().empty()) return {};
  ConfigScan scan = scanConfiguration(named_.view(), named_.confPath(), false);
  for (const auto& line : scan.detectionLog) logging::write(line);
  return std::move(scan.views);
}

ViewSelection Backend::EnsureViewSelection() {
  selectView(detectViews(), {.quiet = [] { return true; }, .complete = true});
  return {ActiveView, lastHadViews_};
}

bool Backend::selectView(const DetectedViews& detected, const ReadingState& reading) {
  const ViewSelection chosen = chooseView(detected.names, configuredView_);
  // A view the fallback chooses changes only on a reading that read
  // everything and whose files stood still; the first is chosen on one
  // whose files stood still (a configuration that stays incomplete still
  // has its view). Until then the view before stays, or none.
  const bool byFallback = configuredView_.empty() || chosen.view != configuredView_;
  const bool changes = !viewSettled_ || chosen.view != ActiveView;
  bool quiet = true;
  const bool settled = !byFallback || !changes || ((quiet = reading.quiet()) && (reading.complete || !viewSettled_));
  if (!settled) {
    if (!viewSettled_) ActiveView.clear();
    if (!viewKeptLogged_) {
      const std::string kept = !viewSettled_        ? "choosing no view"
                               : ActiveView.empty() ? "keeping the global scope"
                                                    : "keeping view '" + support::logText(ActiveView) + "'";
      logging::print("[bind][warn] views read {} — {} until it {}",
                     quiet ? "from an incomplete configuration" : "while the configuration was being written", kept,
                     quiet ? "reads whole" : "stands still");
      viewKeptLogged_ = true;
    }
    return false;
  }
  viewKeptLogged_ = false;
  viewSettled_ = true;
  logSelection(detected, chosen);
  ActiveView = chosen.view;
  lastHadViews_ = chosen.hasViews;
  return true;
}

void Backend::logSelection(const DetectedViews& detected, const ViewSelection& chosen) {
  const std::vector<std::string>& views = detected.names;
  const std::string sig = support::join(views, ",") + "|braceOk=" + (detected.bracesBalanced ? "true" : "false");
  const bool unchanged = sig == lastViewsSig_;
  const bool sameView = unchanged && lastLoggedView_ == chosen.view;
  const std::string& configured = configuredView_;
  const char* braceWarning = "[bind][warn] possible syntax issue in view blocks (brace mismatch)";
  lastViewsSig_ = sig;
  const std::string loggedBefore = std::exchange(lastLoggedView_, chosen.view);

  if (!views.empty()) {
    if (!unchanged) logging::print("[bind] detected views: {}", support::logText(support::join(views, ", ")));
    if (!configured.empty() && chosen.view == configured) {
      if (!sameView) {
        logging::print("[bind] using ACTIVE_VIEW '{}'", support::logText(configured));
        if (!detected.bracesBalanced) logging::write(braceWarning);
      }
      return;
    }
    if (!configured.empty() && !unchanged) {
      logging::print("[bind][warn] ACTIVE_VIEW '{}' not found among views; attempting fallback",
                     support::logText(configured));
    }
    if (!sameView) {
      if (!configured.empty()) {
        logging::print("[bind][warn] falling back to '{}'", support::logText(chosen.view));
      } else {
        logging::print("[bind] ACTIVE_VIEW is empty; auto-selected '{}'", support::logText(chosen.view));
      }
      if (!detected.bracesBalanced) logging::write(braceWarning);
    }
    return;
  }

  if (!detected.bracesBalanced && !unchanged) {
    logging::write("[bind][warn] possible syntax issue in views (brace mismatch), but no views detected");
  }
  if (!configured.empty()) {
    if (!unchanged || lastHadViews_ || !loggedBefore.empty()) {
      logging::print("[bind][warn] ACTIVE_VIEW '{}' set, but no views exist; ignoring", support::logText(configured));
    }
  } else if (!unchanged) {
    logging::write("[bind] no views detected; listing zones from global scope");
  }
}

}  // namespace vodarurer::dns::bind
