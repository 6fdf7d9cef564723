#pragma once

#include <optional>
#include <string>
#include <vector>

#include "dns/bind/address_match.h"
#include "dns/bind/config_reader.h"

// Who may transfer, notify, query and recurse on a BIND server, and whom it
// notifies, as named reads its configuration: the ACLs, the global options
// and each view's own settings (read by slave_config.h). The edit, the
// coverage check and the audit judge the slaves on it with the one judge of
// access lists (address_match.h).
namespace vodarurer::dns::bind {

// The settings of one place named takes them from: the options, a view, or
// a zone's own.
struct AccessScope {
  std::string name;  // the view's or the zone's; empty for the options
  std::optional<MatchList> allowTransfer, allowNotify, alsoNotify, allowQuery, allowRecursion, allowQueryCache;
  std::optional<std::string> notify, recursion;  // values in lower case
};

struct AccessSettings {
  AclTable acls;
  bool haveOptions = false;
  AccessScope options;
  std::vector<AccessScope> views;  // in the order they stand
  // The zones that set transfer or notify lists of their own, in any view.
  std::vector<AccessScope> zones;
  // Includes named would refuse: this is not the configuration it runs.
  std::vector<MissingInclude> missingIncludes;

  // The settings zones are served with: each view's own over the options',
  // or the options' alone on a server without views.
  std::vector<AccessScope> servingScopes() const;
};

// What named decides for a slave in one scope, its defaults included: it
// may transfer (allow-transfer lets it in; without a list, everyone may)
// and is notified (notification is not switched off and also-notify names it
// on the DNS port).
bool transferAllowed(const AccessScope& scope, const support::IPAddress& address, const AclTable& acls);
bool notified(const AccessScope& scope, const support::IPAddress& address);

// Whether named lets the slave transfer every zone and notifies it of every
// change: in every serving scope, and in every zone that sets its own lists.
bool slaveCovered(const AccessSettings& settings, const support::IPAddress& address);

// "no", "false" and "0" switch a yes-or-no setting off.
bool switchedOff(const std::optional<std::string>& value);

}  // namespace vodarurer::dns::bind
