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

DetectedViews Backend::detectViews() {
  if (named_.configuredPath().empty()) return {};
  ConfigScan scan = scanConfiguration(named_.view(), named_.confPath(), false);
  for (const auto& line : scan.detectionLog) logging::write(line);
  return std::move(scan.views);
}

ViewSelection Backend::EnsureViewSelection() { return selectView(detectViews()); }

ViewSelection Backend::selectView(const DetectedViews& detected) {
  const std::vector<std::string>& views = detected.names;
  const std::string sig = support::join(views, ",") + "|braceOk=" + (detected.bracesBalanced ? "true" : "false");
  const bool unchanged = sig == lastViewsSig_;
  const std::string& configured = configuredView_;
  const char* braceWarning = "[bind][warn] possible syntax issue in view blocks (brace mismatch)";

  if (!views.empty()) {
    if (!unchanged) logging::print("[bind] detected views: {}", support::logText(support::join(views, ", ")));
    if (!configured.empty()) {
      if (containsName(views, configured)) {
        if (!(unchanged && lastLoggedView_ == configured)) {
          logging::print("[bind] using ACTIVE_VIEW '{}'", support::logText(configured));
          if (!detected.bracesBalanced) logging::write(braceWarning);
        }
        ActiveView = configured;
        lastViewsSig_ = sig;
        lastLoggedView_ = configured;
        lastHadViews_ = true;
        return {configured, true};
      }
      if (!unchanged) {
        logging::print("[bind][warn] ACTIVE_VIEW '{}' not found among views; attempting fallback",
                       support::logText(configured));
      }
    }
    const std::string chosen = preferredView(views, "");
    if (!(unchanged && lastLoggedView_ == chosen)) {
      if (!configured.empty()) {
        logging::print("[bind][warn] falling back to '{}'", support::logText(chosen));
      } else {
        logging::print("[bind] ACTIVE_VIEW is empty; auto-selected '{}'", support::logText(chosen));
      }
    }
    ActiveView = chosen;
    if (!detected.bracesBalanced && !(unchanged && lastLoggedView_ == chosen)) logging::write(braceWarning);
    lastViewsSig_ = sig;
    lastLoggedView_ = chosen;
    lastHadViews_ = true;
    return {chosen, true};
  }

  if (!detected.bracesBalanced && !unchanged) {
    logging::write("[bind][warn] possible syntax issue in views (brace mismatch), but no views detected");
  }
  if (!configured.empty()) {
    if (!unchanged || lastHadViews_ || !lastLoggedView_.empty()) {
      logging::print("[bind][warn] ACTIVE_VIEW '{}' set, but no views exist; ignoring", support::logText(configured));
    }
  } else if (!unchanged) {
    logging::write("[bind] no views detected; listing zones from global scope");
  }
  ActiveView.clear();
  lastViewsSig_ = sig;
  lastLoggedView_ = ActiveView;
  lastHadViews_ = false;
  return {};
}

}  // namespace vodarurer::dns::bind
