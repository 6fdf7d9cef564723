#include "dns/bind/access_settings.h"

#include <algorithm>

namespace vodarurer::dns::bind {

namespace {

// A view's own setting, else the options'.
template <class T>
void inherit(std::optional<T>& own, const std::optional<T>& global) {
  if (!own) own = global;
}

}  // namespace

std::vector<AccessScope> AccessSettings::servingScopes() const {
  if (views.empty()) return {options};
  std::vector<AccessScope> scopes = views;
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

bool transferAllowed(const AccessScope& scope, const support::IPAddress& address, const AclTable& acls) {
  return !scope.allowTransfer || allows(*scope.allowTransfer, address, acls);
}

bool notified(const AccessScope& scope, const support::IPAddress& address) {
  return !switchedOff(scope.notify) && scope.alsoNotify && notifiesOnDnsPort(*scope.alsoNotify, address);
}

bool slaveCovered(const AccessSettings& settings, const support::IPAddress& address) {
  const auto scopes = settings.servingScopes();
  const bool served = std::all_of(scopes.begin(), scopes.end(), [&](const AccessScope& scope) {
    return transferAllowed(scope, address, settings.acls) && notified(scope, address);
  });
  return served && std::all_of(settings.zones.begin(), settings.zones.end(), [&](const AccessScope& zone) {
           return transferAllowed(zone, address, settings.acls) &&
                  (!zone.alsoNotify || notifiesOnDnsPort(*zone.alsoNotify, address));
         });
}

}  // namespace vodarurer::dns::bind
