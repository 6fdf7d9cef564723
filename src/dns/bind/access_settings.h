#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "dns/bind/address_match.h"
#include "dns/bind/config_reader.h"
#include "dns/zone_list.h"

// Who may transfer, notify, query and recurse on a BIND server, and whom it
// notifies, as named reads its configuration: the ACLs, the global options,
// each view's own settings and each zone's (read by slave_config.h). The
// coverage verdict, the edits and the audit judge the slaves on it with the
// one judge of access lists (address_match.h).
namespace vodarurer::dns::bind {

// A list as read, shared by every statement that writes the same text: a
// Plesk server's ten thousand zones name one.
using ListRef = std::shared_ptr<const MatchList>;

// The comment that marks an entry the program added to a list of the
// administrator's (list_edits.h).
inline constexpr std::string_view kSlaveEntryMark = "/* moor:slave */";

// Where a list statement stands, for an edit that adds to it.
struct ListPlace {
  std::shared_ptr<const std::string> file;  // as it was reached; shared by the places of one file
  std::size_t begin = 0;   // the statement's first byte
  std::size_t end = 0;     // just after its ";"
  std::size_t open = 0;    // its list's "{"
  std::size_t close = 0;   // and the matching "}"
  bool marked = false;     // the list's text holds kSlaveEntryMark

  const std::string& path() const { return *file; }
};

// What stands between a list's keyword and its "{": allow-transfer's
// "port 53" and "transport tcp", also-notify's "port 5300".
struct ListOptions {
  std::optional<int> port;
  bool otherTransport = false;  // a transport other than plain TCP ("tls", "http")
  bool unknown = false;         // anything else: the judge cannot read the list
};

// The settings of one place named takes them from: the options, a view, or
// a zone's own.
struct AccessScope {
  std::string name;  // the view's, unescaped; empty for the options and for zones (see listedName)
  ListRef allowTransfer, allowNotify, alsoNotify, allowQuery, allowRecursion, allowQueryCache;
  std::optional<std::string> notify, recursion;  // values in lower case
  ListOptions transferOptions, notifyOptions;
  std::optional<ListPlace> transferAt, notifyAt;
};

struct ViewScope : AccessScope {
  std::string listedName;  // as the listing names it (escapes kept)
  ListRef matchClients, matchDestinations;
  bool recursiveOnly = false;  // match-recursive-only: no transfer request reaches it
};

struct ZoneScope : AccessScope {
  std::string listedName;  // as the listing names it: escapes kept, one final "." dropped
  std::string view;        // the listed name of its view; empty outside views
  std::string type;        // lower case; empty when unset
  std::optional<std::string> inView;  // the view whose zone of this name it serves
};

struct AccessSettings {
  AclTable acls;
  std::map<std::string, ListPlace, std::less<>> aclAt;  // where each ACL's statement stands
  // ACLs named by some list other than an allow-transfer list (also by
  // another ACL): adding to them would change more than transfers.
  std::map<std::string, bool, std::less<>> aclUsedElsewhere;
  bool haveOptions = false;
  AccessScope options;
  std::vector<ViewScope> views;  // in the order they stand
  // The zone statements that set something of their own (lists, notify,
  // in-view, a kind other than primary), in the order read; every other
  // zone is served by its view's and the options'
  // settings alone and is only named, by view (listed names; "" outside
  // views): a million of them cost the bytes of their names.
  std::vector<ZoneScope> zones;
  std::map<std::string, ZoneList, std::less<>> plainZones;
  // The port named answers on (the first listen-on with a port, else the
  // options' port, else 53), the port NOTIFY goes to by default (the
  // options' port, else 53), and the hosts it drops unheard.
  int serverPort = 53;
  int notifyPort = 53;
  ListRef blackhole;
  // The addresses named listens on, when every listen-on list names
  // addresses only: where a slave's requests arrive, for match-destinations.
  std::optional<std::vector<support::IPAddress>> listenAddresses;
  // Includes named would refuse: this is not the configuration it runs.
  std::vector<MissingInclude> missingIncludes;

  // The settings zones are served with: each view's own over the options',
  // or the options' alone on a server without views.
  std::vector<AccessScope> servingScopes() const;
};

// "no", "false" and "0" switch a yes-or-no setting off.
bool switchedOff(const std::optional<std::string>& value);

}  // namespace vodarurer::dns::bind
