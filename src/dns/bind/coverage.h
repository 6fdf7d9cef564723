#pragma once

#include <set>
#include <string>
#include <vector>

#include "dns/bind/access_settings.h"
#include "dns/coverage_verdict.h"
#include "dns/slave_list.h"

// The rule, written once: what named does for a slave and each zone the
// daemon uploads. The coverage verdict, the audit and the edits all ask it,
// with the same facts.
//
// For a zone of the view the listing keeps (every zone on a server without
// views), and a slave:
// - the slave's requests reach that view: the first view whose
//   match-clients and match-destinations take it (and that is not
//   match-recursive-only, which a transfer request never is);
// - the list that decides whether it may transfer is the zone's own
//   allow-transfer, else its view's, else the options'; without any, named
//   lets every host transfer. The list's port or transport must be the one
//   the request comes on (the port named answers on), the first element
//   that matches decides, named ACLs and "localhost"/"localnets" as named
//   resolves them; a blackhole that takes the slave drops it unheard;
// - the zone can be transferred at all: a primary or a secondary;
// - the zone notifies the slave: notify (the zone's, the view's, the
//   options'; on by default) is not off, nor primary-only on a secondary,
//   and the also-notify list that decides (same order) names the slave on
//   port 53, where slaves listen.
// A zone with `in-view` is the other view's zone of that name, judged with
// that zone's and that view's settings; only the view it is reached in is
// this one. Before there is any zone, a zone without settings of its own
// (an empty listed name) stands for those to come.
namespace vodarurer::dns::bind {

// Where a setting of a zone comes from.
enum class SettingFrom { zone, view, options, builtIn };

// What named does for one slave and one zone, and where each part is
// decided.
struct ZoneDecision {
  std::string name;                 // as listed; empty for the zones to come
  // The zone statement, and whose settings serve it (the in-view target, or
  // itself); none for the zones to come.
  const ZoneScope* zone = nullptr;
  const ZoneScope* settingsOf = nullptr;
  std::string type{};
  const ViewScope* view = nullptr;  // the view whose settings serve it; none without views
  bool reachesView = true;
  std::string caughtBy{};     // when it does not: the view that takes the slave's requests ("" for none)
  bool transferable = true;   // its kind can be transferred
  SettingFrom transferFrom = SettingFrom::builtIn;
  bool transferAllowed = false;
  bool transferPortFits = true;  // the list's port and transport take the request
  SettingFrom switchFrom = SettingFrom::builtIn;  // the notify switch
  bool notifyOn = true;
  SettingFrom notifyListFrom = SettingFrom::builtIn;
  bool notified = false;

  bool served() const { return reachesView && transferable && transferAllowed && notifyOn && notified; }
};

// The zones the daemon uploads: those of the view the listing keeps
// (listed name; empty on a server without views), without the excluded.
struct UploadedZones {
  std::string view{};
  std::vector<std::string> excluded{};
};

// Where named sends NOTIFY by also-notify, for every zone it serves whose
// notify is on (the zones' own lists, their views', the options'): the
// zone (its view and listed name; the zones of a view without settings of
// their own as one) and each target as written, "192.0.2.1" or "192.0.2.1
// port 5300". A zone's name servers are not among them: the switch the edit
// writes, "notify explicit;", never sends NOTIFY to them.
std::set<std::pair<std::string, std::string>> notifyTargets(const AccessSettings& settings);

// The views declared, by listed name, each once in the order first declared.
std::vector<std::string> declaredViews(const AccessSettings& settings);

// The view the listing keeps among the views declared (each once, in the
// order first declared): the configured one while it is declared, else
// "internal", else "external", else the first; none without views.
std::string preferredView(const std::vector<std::string>& views, const std::string& configured);

// The zones of a view that set nothing of their own share one decision:
// the view's and the options' settings decide for all of them.
struct PlainDecision {
  ZoneDecision decision;
  std::vector<std::string> named{};  // the first ones, as listed
  std::size_t count = 0;
};

struct SlaveDecisions {
  support::IPAddress slave;
  bool blackholed = false;
  std::vector<ZoneDecision> zones{};
  std::vector<PlainDecision> plain{};
};

// The decisions for every slave address (each once, in the order sent).
std::vector<SlaveDecisions> decideCoverage(const AccessSettings& settings, const UploadedZones& zones,
                                           const SlaveList& slaves, const ServerFacts& facts);

// The verdict of those decisions.
CoverageVerdict coverageVerdict(const std::vector<SlaveDecisions>& decisions);

}  // namespace vodarurer::dns::bind
