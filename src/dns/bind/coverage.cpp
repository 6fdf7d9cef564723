/*
 * Decides, slave by slave, whether the uploaded zones can be transferred and notified, and turns
 * those decisions into a verdict's gaps. decideCoverage narrows the settings to the uploaded zones
 * and has one Decider judge them; coverageVerdict then works from the decisions alone. Zones
 * without settings of their own are judged once per view and carried as a group with a count. The
 * decisions keep pointers into the AccessSettings, which must therefore outlive them.
 * notifyTargets applies the same zone, view, options order but needs no slave.
 */
#include "dns/bind/coverage.h"

#include <algorithm>
#include <map>
#include <set>

#include "dns/exclude.h"

namespace vodarurer::dns::bind {

namespace {

// An empty type passes as transferable, yet with secondaryOnly it does not count as a secondary,
// so primary-only leaves its notify on.
bool isPrimaryOrSecondary(std::string_view type, bool secondaryOnly) {
  const bool secondary = type == "secondary" || type == "slave";
  if (secondaryOnly) return secondary;
  return secondary || type == "primary" || type == "master" || type.empty();
}

// The first of the zone's, the view's and the options' settings that is
// set, and where it came from.
// (an optional value, or a shared list)
template <class Setting>
auto firstSet(const Setting& zone, const Setting* view, const Setting& options)
    -> std::pair<decltype(&*zone), SettingFrom> {
  // Presence decides, not content: a zone's list that is set but empty still hides the view's and
  // the options'. The pointer returned points into the argument, so callers must pass settings
  // that outlive its use.
  if (zone) return {&*zone, SettingFrom::zone};
  if (view && *view) return {&**view, SettingFrom::view};
  if (options) return {&*options, SettingFrom::options};
  return {nullptr, SettingFrom::builtIn};
}

// Finds the scope a setting came from, so that a list's port and transport are read beside that
// same list and not from a nearer scope that did not decide. Null for builtIn, where there is no
// list to have options.
const AccessScope* scopeFrom(SettingFrom from, const AccessScope& zone, const ViewScope* view, const AccessScope& options) {
  switch (from) {
    case SettingFrom::zone:
      return &zone;
    case SettingFrom::view:
      return view;
    case SettingFrom::options:
      return &options;
    default:
      return nullptr;
  }
}

// The zones the daemon uploads: those with settings of their own one by
// one, the others by view.
struct Uploaded {
  // count covers the whole group, while named holds at most the first kGapZonesNamed of it.
  struct Plain {
    std::string view;
    std::vector<std::string> named{};
    std::size_t count = 0;
  };
  std::vector<const ZoneScope*> special;
  std::vector<Plain> plain;
};

// Keeps references to the settings and the facts, so both must outlive it; one judge serves all
// slaves.
class Decider {
 public:
  Decider(const AccessSettings& settings, const ServerFacts& facts) : s_(settings), facts_(facts), judge_(settings.acls, &facts) {}

  SlaveDecisions decide(const support::IPAddress& slave, const Uploaded& zones) {
    SlaveDecisions d{.slave = slave};
    d.blackholed = s_.blackhole && judge_.allows(*s_.blackhole, slave);
    const std::string reached = reachedView(slave);
    for (const ZoneScope* zone : zones.special) d.zones.push_back(decideZone(slave, *zone, reached));
    for (const auto& group : zones.plain) {
      // With nothing set but the view, firstSet falls through to the view's and the options'
      // settings, which makes this one decision hold for the whole group.
      ZoneScope settingless;
      settingless.view = group.view;
      ZoneDecision z = decideZone(slave, settingless, reached);
      // decideZone stored the address of settingless in both pointers, and that object ends with
      // this turn of the loop.
      z.zone = z.settingsOf = nullptr;  // nothing of their own to point at
      d.plain.push_back({.decision = std::move(z), .named = group.named, .count = group.count});
    }
    return d;
  }

  // The zone and view whose settings serve a zone: for `in-view`, the other
  // view's zone of that name.
  std::pair<const ZoneScope*, const ViewScope*> servingOf(const ZoneScope& zone) const {
    // An in-view target that is not found, or that is itself in-view, is not followed: the zone
    // then serves with its own settings, but still under the other view's.
    const std::string& viewName = zone.inView ? *zone.inView : zone.view;
    const ViewScope* view = findView(viewName);
    if (!zone.inView) return {&zone, view};
    for (const auto& other : s_.zones) {
      if (other.view == viewName && other.listedName == zone.listedName && !other.inView) return {&other, view};
    }
    return {&zone, view};
  }

 private:
  const ViewScope* findView(const std::string& listedName) const {
    for (const auto& v : s_.views) {
      if (v.listedName == listedName) return &v;
    }
    return nullptr;
  }

  // Whether the requests come to an address the list takes: judged on
  // where named listens (or the machine's addresses), or for everyone.
  std::optional<bool> destinationsMatch(const MatchList& list, const support::IPAddress& slave) {
    const std::vector<support::IPAddress>& all = s_.listenAddresses ? *s_.listenAddresses : facts_.localAddresses;
    std::optional<bool> verdict;
    for (const auto& a : all) {
      if (a.isV4() != slave.isV4()) continue;
      const bool takes = judge_.allows(list, a);
      if (verdict && *verdict != takes) return std::nullopt;
      verdict = takes;
    }
    if (verdict) return verdict;
    // Reached when no address of the slave's family is known; the list can then be judged only by
    // what it says for everyone.
    return verdictForEveryone(list, s_.acls);
  }

  // Whether the list takes the slave; nothing when that depends on what
  // cannot be resolved here.
  std::optional<bool> clientsMatch(const MatchList& list, const support::IPAddress& slave) {
    // The verdicts are the outcomes still possible. Without allow the answer is a firm no; allow
    // beside deny or noMatch leaves it open; allow alone is a firm yes.
    const Verdicts v = judge_.verdicts(list, slave);
    if (!v.allow) return false;
    if (v.deny || v.noMatch) return std::nullopt;
    return true;
  }

  // The listed name of the view the slave's transfer requests reach; "" for
  // none, "?" prefixed when a view before may take them or not.
  std::string reachedView(const support::IPAddress& slave) {
    for (const auto& v : s_.views) {
      if (v.recursiveOnly) continue;
      const std::optional<bool> clients = v.matchClients ? clientsMatch(*v.matchClients, slave) : true;
      const std::optional<bool> destinations =
          v.matchDestinations ? destinationsMatch(*v.matchDestinations, slave) : true;
      // An unknown does not compare equal to false, so a view is passed over only on a firm no,
      // and a firm no on one side outweighs an unknown on the other.
      if (clients == false || destinations == false) continue;
      // The search ends here, since later views see the requests only if this one declines. The
      // prefix keeps the result from equalling the view's plain name, so decideZone counts it as
      // not reached.
      if (!clients || !destinations) return "?" + v.listedName;
      return v.listedName;
    }
    return "";
  }

  ZoneDecision decideZone(const support::IPAddress& slave, const ZoneScope& zone, const std::string& reached) {
    ZoneDecision z{.name = zone.listedName, .zone = &zone};
    const auto [own, view] = servingOf(zone);
    z.settingsOf = own;
    z.type = own->type;
    z.view = view;
    // Compares with the view the zone is declared in, not the one that serves it: for in-view
    // these differ, and requests must reach the former.
    if (!s_.views.empty() && reached != zone.view) {
      z.reachesView = false;
      z.caughtBy = reached;
    }
    z.transferable = isPrimaryOrSecondary(own->type, false);

    const auto [transfer, transferFrom] =
        firstSet(own->allowTransfer, view ? &view->allowTransfer : nullptr, s_.options.allowTransfer);
    z.transferFrom = transferFrom;
    if (const AccessScope* scope = scopeFrom(transferFrom, *own, view, s_.options)) {
      const ListOptions& o = scope->transferOptions;
      // A list without a port fits whichever port named serves on; with serverPort 53, a list for
      // port 5353 does not fit. Without a list, transferPortFits keeps its initial true.
      z.transferPortFits = !o.unknown && (!o.port || *o.port == s_.serverPort) && !o.otherTransport;
    }
    // Needs transferPortFits settled first. A null transfer means no list is set at any level,
    // which lets the slave in.
    z.transferAllowed = z.transferPortFits && (!transfer || judge_.allows(*transfer, slave));

    const auto [value, switchFrom] = firstSet(own->notify, view ? &view->notify : nullptr, s_.options.notify);
    z.switchFrom = switchFrom;
    const bool primaryOnly = value && (*value == "primary-only" || *value == "master-only");
    // "primary-only" set in the options thus leaves notify on for a primary and turns it off for a
    // secondary that inherits it.
    z.notifyOn = !switchedOff(value ? std::optional<std::string>(*value) : std::nullopt) &&
                 !(primaryOnly && isPrimaryOrSecondary(own->type, true));

    const auto [targets, listFrom] = firstSet(own->alsoNotify, view ? &view->alsoNotify : nullptr, s_.options.alsoNotify);
    z.notifyListFrom = listFrom;
    // Without an also-notify list at any level, notified keeps its initial false, and gapsOf
    // reports it against the server's lists.
    if (const AccessScope* scope = scopeFrom(listFrom, *own, view, s_.options); scope && targets) {
      const ListOptions& o = scope->notifyOptions;
      z.notified = !o.unknown && notifiesOnDnsPort(*targets, slave, o.port.value_or(s_.notifyPort));
    }
    return z;
  }

  const AccessSettings& s_;
  const ServerFacts& facts_;
  MatchJudge judge_;
};

// Picks the zones to judge; the result points into settings.zones. An empty uploaded.view means no
// filtering by view.
Uploaded uploadedZones(const AccessSettings& settings, const UploadedZones& uploaded) {
  Uploaded zones;
  std::set<std::string_view> seen;
  ExclusionMatcher exclusions(uploaded.excluded);
  for (const auto& zone : settings.zones) {
    if (zone.listedName.empty()) continue;
    if (!uploaded.view.empty() && zone.view != uploaded.view) continue;
    // The name is recorded before the exclusion test, and the first zone of a name wins. The plain
    // zones below are checked against the same set, so a name with settings of its own is not
    // counted there again.
    if (!seen.insert(zone.listedName).second || exclusions.excludes(zone.listedName)) continue;
    zones.special.push_back(&zone);
  }
  // named takes no zone twice in one view: these need no test for repeats.
  for (const auto& [view, names] : settings.plainZones) {
    if (!uploaded.view.empty() && view != uploaded.view) continue;
    Uploaded::Plain group{.view = view};
    for (const std::string_view name : names) {
      if (name.empty() || seen.contains(name) || exclusions.excludes(name)) continue;
      if (group.named.size() < kGapZonesNamed) group.named.emplace_back(name);
      group.count++;
    }
    // Dropping empty groups lets decideCoverage tell from an empty plain list that there are no
    // zones yet.
    if (group.count > 0) zones.plain.push_back(std::move(group));
  }
  return zones;
}

// The options and the built-in default share one reason, since a setting missing everywhere is a
// matter of the server as a whole.
CoverageReason listReason(SettingFrom from) {
  switch (from) {
    case SettingFrom::zone:
      return CoverageReason::zoneLists;
    case SettingFrom::view:
      return CoverageReason::viewLists;
    default:
      return CoverageReason::serverLists;
  }
}

}  // namespace

std::set<std::pair<std::string, std::string>> notifyTargets(const AccessSettings& settings) {
  std::set<std::pair<std::string, std::string>> targets;
  // Sized up front and never grown, so the pointers collected below stay valid.
  std::vector<ZoneScope> plain(settings.plainZones.size());
  std::size_t i = 0;
  for (const auto& [view, names] : settings.plainZones) plain[i++].view = view;
  std::vector<const ZoneScope*> all;
  for (const auto& z : settings.zones) all.push_back(&z);
  for (const auto& z : plain) all.push_back(&z);
  for (const ZoneScope* z : all) {
    const ZoneScope& zone = *z;
    const ViewScope* view = nullptr;
    for (const auto& v : settings.views) {
      if (v.listedName == zone.view) view = &v;
    }
    const auto [value, from] = firstSet(zone.notify, view ? &view->notify : nullptr, settings.options.notify);
    if (value && switchedOff(*value)) continue;
    const auto [list, listFrom] = firstSet(zone.alsoNotify, view ? &view->alsoNotify : nullptr, settings.options.alsoNotify);
    if (!list) continue;
    // Zones without settings have no listed name, so their key is the view and a trailing space:
    // "internal " beside "internal example.com".
    const std::string where = zone.view + " " + zone.listedName;
    for (const auto& e : *list) {
      // A negated element names no destination.
      if (!e.negated) targets.emplace(where, e.text);
    }
  }
  return targets;
}

std::vector<std::string> declaredViews(const AccessSettings& settings) {
  std::vector<std::string> views;
  for (const auto& v : settings.views) {
    if (std::find(views.begin(), views.end(), v.listedName) == views.end()) views.push_back(v.listedName);
  }
  return views;
}

std::vector<SlaveDecisions> decideCoverage(const AccessSettings& settings, const UploadedZones& uploaded,
                                           const SlaveList& slaves, const ServerFacts& facts) {
  Uploaded zones = uploadedZones(settings, uploaded);
  // Without zones yet, the zones to come stand in: the slaves are served
  // when the view's and the options' settings serve them.
  if (zones.special.empty() && zones.plain.empty()) zones.plain.push_back({.view = uploaded.view});
  Decider decider(settings, facts);
  std::vector<SlaveDecisions> out;
  std::set<std::string> seen;
  for (const auto& slave : slaves.addresses()) {
    if (seen.insert(slave.str()).second) out.push_back(decider.decide(slave, zones));
  }
  return out;
}

namespace {

// What keeps one slave from one zone, each reason once with both sides.
class ZoneGaps {
 public:
  // Gaps with the same reason and detail merge their sides: an options' list that refuses the
  // transfer and an also-notify list without the slave become one gap with both set. A differing
  // detail keeps them apart.
  void add(CoverageReason reason, bool transfer, bool notify, std::string detail = {}) {
    auto& [t, n] = gaps_[{reason, std::move(detail)}];
    t = t || transfer;
    n = n || notify;
  }
  void into(SlaveVerdict& v, const std::vector<std::string>& zones, std::size_t count) const {
    for (const auto& [key, sides] : gaps_) addGap(v, key.first, sides.first, sides.second, zones, count, key.second);
  }

 private:
  std::map<std::pair<CoverageReason, std::string>, std::pair<bool, bool>> gaps_;
};

// Being caught by another view does not end the check, so faults in the lists are reported in the
// same pass. "?external" gives "may take", "external" gives "takes", and "" says that no view
// does.
ZoneGaps gapsOf(const ZoneDecision& z) {
  ZoneGaps gaps;
  if (!z.reachesView) {
    const bool unsure = z.caughtBy.starts_with('?');
    const std::string view = unsure ? z.caughtBy.substr(1) : z.caughtBy;
    gaps.add(CoverageReason::otherView, true, false,
             view.empty() ? "no view takes its requests"
                          : "view \"" + view + "\"" + (unsure ? " may take" : " takes") + " its requests first");
  }
  if (!z.transferable) {
    gaps.add(CoverageReason::zoneKind, true, true, "type " + z.type);
    // For a kind that cannot be transferred, the lists make no difference, so their gaps are left
    // out.
    return gaps;
  }
  if (!z.transferAllowed) gaps.add(listReason(z.transferFrom), true, false, z.transferPortFits ? "" : "port or transport of the list");
  if (!z.notifyOn) {
    gaps.add(z.switchFrom == SettingFrom::zone ? CoverageReason::zoneNotifyOff : listReason(z.switchFrom), false, true,
             "notify is off");
  } else if (!z.notified) {
    gaps.add(listReason(z.notifyListFrom), false, true);
  }
  return gaps;
}

}  // namespace

CoverageVerdict coverageVerdict(const std::vector<SlaveDecisions>& decisions) {
  CoverageVerdict verdict;
  for (const auto& d : decisions) {
    SlaveVerdict v{.slave = d.slave.str(), .state = SlaveVerdict::State::covered};
    if (d.blackholed) addGap(v, CoverageReason::serverLists, true, false, {}, "blackhole drops its requests");
    bool byDefault = false;
    // True when the transfer is open only because no allow-transfer is set at any level.
    auto byTheDefault = [](const ZoneDecision& z) {
      return z.transferable && z.transferAllowed && z.transferFrom == SettingFrom::builtIn && z.reachesView;
    };
    for (const auto& z : d.zones) {
      gapsOf(z).into(v, {z.name}, 1);
      byDefault = byDefault || byTheDefault(z);
    }
    for (const auto& p : d.plain) {
      gapsOf(p.decision).into(v, p.named, p.count);
      byDefault = byDefault || byTheDefault(p.decision);
    }
    // One such zone is enough to mark the slave, but a gap anywhere takes precedence.
    if (v.gaps.empty() && byDefault) v.state = SlaveVerdict::State::coveredByDefault;
    verdict.slaves.push_back(std::move(v));
  }
  return verdict;
}

}  // namespace vodarurer::dns::bind
