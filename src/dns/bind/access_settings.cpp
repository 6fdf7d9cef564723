/*
 * Works out the settings zones are served with by filling the gaps in each view's scope from the
 * global options.
 */
#include "dns/bind/access_settings.h"

namespace vodarurer::dns::bind {

namespace {

// A view's own setting, else the options'.
template <class T>
void inherit(T& own, const T& global) {
  // Only an unset value is replaced: a list that is present but empty still counts as the view's
  // own.
  if (!own) own = global;
}

}  // namespace

std::vector<AccessScope> AccessSettings::servingScopes() const {
  if (views.empty()) return {options};
  // Copies just the AccessScope part of each view, so the inheriting below leaves views unchanged.
  std::vector<AccessScope> scopes(views.begin(), views.end());
  for (auto& s : scopes) {
    inherit(s.allowTransfer, options.allowTransfer);
    inherit(s.allowNotify, options.allowNotify);
    inherit(s.alsoNotify, options.alsoNotify);
    inherit(s.allowQuery, options.allowQuery);
    inherit(s.allowRecursion, options.allowRecursion);
    inherit(s.allowQueryCache, options.allowQueryCache);
    inherit(s.notify, options.notify);
    inherit(s.recursion, options.recursion);
  }
  return scopes;
}

bool switchedOff(const std::optional<std::string>& value) {
  return value && (*value == "no" || *value == "false" || *value == "0");
}

}  // namespace vodarurer::dns::bind
