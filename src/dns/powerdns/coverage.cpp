/*
 * Judges for each slave address whether the server lets it transfer the zones and notifies it of
 * changes, and gives the causes where it does not. judgeCoverage has a Judge work through the
 * settings of the files, and a second one through those of the running server when the two differ.
 * Judge::slave weighs server-wide settings first, then zone kinds and zone metadata, and
 * addServerWide folds failures that all zones share into one gap. Both judges share one metadata
 * map, so a zone that was read once is not read again.
 */
#include "dns/powerdns/coverage.h"

#include <algorithm>
#include <map>

#include <fmt/format.h>

#include "dns/powerdns/access_list.h"
#include "dns/powerdns/control.h"

namespace vodarurer::dns::powerdns {

namespace {

using State = SlaveVerdict::State;

// Why a server-wide setting keeps a slave out: an include-dir file that
// sets it after the block, or pdns.conf's own value.
struct Cause {
  CoverageReason reason;
  std::string detail;
};

// Judges slaves against one set of setting values, either the files' or the running server's. It
// holds references only, so the values, the facts and the metadata map must outlive it.
class Judge {
 public:
  Judge(const SettingValues& values, const CoverageFacts& facts, std::map<std::string, ZoneMetadata>& metadata)
      : values_(values), facts_(facts), metadata_(metadata) {}

  // Fails only when a zone's metadata cannot be read.
  Result<SlaveVerdict> slave(const support::IPAddress& address) {
    SlaveVerdict verdict{.slave = address.str(), .state = State::covered};
    const bool axfrOff = pdnsSwitchOn(value("disable-axfr"));
    // An empty list allows nobody, and AccessList is not asked about it.
    const bool listAllows = !value("allow-axfr-ips").empty() && AccessList(value("allow-axfr-ips")).allows(address);
    const bool primary = pdnsSwitchOn(value("primary")) || pdnsSwitchOn(value("master"));
    const bool listNotifies = NotifyTargets(value("also-notify")).notifies(address);
    // The switch comes before the list: with transfers off, no list entry could help, so naming
    // the list would mislead.
    const Cause transferCause = axfrOff ? cause("disable-axfr", true) : cause("allow-axfr-ips", false);
    // "master" is named only when an include-dir file sets it and none sets "primary"; otherwise
    // the cause is looked up under "primary".
    const Cause notifyCause = !primary ? cause(facts_.files.includedSetter.contains("master") &&
                                                       !facts_.files.includedSetter.contains("primary")
                                                   ? "master"
                                                   : "primary",
                                               true)
                                       : cause("also-notify", false);

    // Per zone, which side fails for the server-wide cause.
    std::vector<Failing> failing;
    for (const auto& zone : facts_.zones) {
      const bool kindOK = kindNotifies(zone.kind);
      bool transfers = !axfrOff && listAllows;
      bool notifies = primary && kindOK && listNotifies;
      // Metadata is read only where it could change the result, that is where a list alone keeps
      // the slave out. With disable-axfr on and the slave in also-notify, for example, no zone is
      // read.
      if (facts_.metadataUnread.empty() && ((!axfrOff && !listAllows) || (primary && kindOK && !listNotifies))) {
        auto meta = metadataOf(zone.name);
        if (!meta) return fail(meta.error());
        // Metadata can only add permission here; it does not take away what the server-wide list
        // grants.
        transfers = transfers || (!axfrOff && metadataAllows(*meta, address));
        notifies = notifies || (primary && kindOK && NotifyTargets(meta->alsoNotify).notifies(address));
      }
      // Only with primary on: with it off, the switch is the cause for zones of every kind.
      if (!notifies && primary && !kindOK) {
        addGap(verdict, CoverageReason::zoneKind, false, true, zone.name, zoneKindName(zone.kind));
        // Keeps the same zone from being reported a second time under the server-wide cause.
        notifies = true;  // told by its kind
      }
      if (!transfers || !notifies) failing.push_back({zone.name, !transfers, !notifies});
    }
    // Without zones, what the server-wide settings would do to one.
    if (facts_.zones.empty()) failing.push_back({"", axfrOff || !listAllows, !primary || !listNotifies});
    addServerWide(verdict, transferCause, notifyCause, failing);
    // Asked after all gaps are in. Access that rests on a value no file sets is told apart from
    // access the configuration grants.
    if (verdict.state == State::covered && !axfrOff && listAllows && !facts_.files.sets("allow-axfr-ips")) {
      verdict.state = State::coveredByDefault;
    }
    return verdict;
  }

 private:
  std::string_view value(std::string_view key) const {
    auto it = values_.find(key);
    return it == values_.end() ? std::string_view() : std::string_view(it->second);
  }

  // An include-dir file is named first because it overrides pdns.conf. Otherwise a switch is shown
  // with its value, and a list carries the reason the metadata went unread, which is empty when it
  // was read.
  Cause cause(std::string_view key, bool isSwitch) const {
    auto setter = facts_.files.includedSetter.find(key);
    if (setter != facts_.files.includedSetter.end()) {
      return {CoverageReason::fileOverrides,
              fmt::format("include-dir file {} sets {}={}", setter->second, key, value(key))};
    }
    if (isSwitch) return {CoverageReason::serverLists, fmt::format("{}={}", key, value(key))};
    return {CoverageReason::serverLists, facts_.metadataUnread};
  }

  struct Failing {
    std::string zone;  // "" for no zone at all
    bool transfer = false, notify = false;
  };

  // Each side under its cause; a cause that fails its sides for every zone
  // is said without them.
  void addServerWide(SlaveVerdict& verdict, const Cause& transfer, const Cause& notify,
                     const std::vector<Failing>& failing) const {
    const std::size_t all = std::max<std::size_t>(facts_.zones.size(), 1);
    const auto add = [&](const Cause& cause, bool withTransfer, bool withNotify) {
      std::size_t transfers = 0, notifies = 0;
      for (const auto& f : failing) {
        transfers += withTransfer && f.transfer;
        notifies += withNotify && f.notify;
      }
      if (transfers + notifies == 0) return;
      // With 3 zones, transfers failing in 3 and notifies in 0 give one gap without a zone.
      // Transfers failing in 3 and notifies in 1 give a gap for each of the 3 zones, each with its
      // own sides.
      if ((transfers == 0 || transfers == all) && (notifies == 0 || notifies == all)) {
        addGap(verdict, cause.reason, transfers > 0, notifies > 0, {}, cause.detail);
        return;
      }
      for (const auto& f : failing) {
        const bool t = withTransfer && f.transfer, n = withNotify && f.notify;
        if (t || n) addGap(verdict, cause.reason, t, n, f.zone, cause.detail);
      }
    };
    // Two lists that fail for the same reason and detail share one gap carrying both sides;
    // counted apart, they would be reported twice.
    if (transfer.reason == notify.reason && transfer.detail == notify.detail) {
      add(transfer, true, true);
    } else {
      add(transfer, true, false);
      add(notify, false, true);
    }
  }

  bool metadataAllows(const ZoneMetadata& meta, const support::IPAddress& address) const {
    return std::any_of(meta.allowAXFRFrom.begin(), meta.allowAXFRFrom.end(), [&](const std::string& item) {
      // Items that start with "!" and items accessEntry gives nothing for are skipped, so they
      // allow no address.
      auto entry = item.starts_with('!') ? std::nullopt : accessEntry(item);
      return entry && entry->network.contains(address);
    });
  }

  // Only successful reads are kept in the map. A failed one goes up to judgeCoverage and ends the
  // whole judgement.
  Result<ZoneMetadata> metadataOf(const std::string& zone) {
    if (auto known = metadata_.find(zone); known != metadata_.end()) return known->second;
    auto read = facts_.metadata(zone);
    if (!read) return read;
    return metadata_.emplace(zone, *read).first->second;
  }

  const SettingValues& values_;
  const CoverageFacts& facts_;
  std::map<std::string, ZoneMetadata>& metadata_;
};

std::vector<support::IPAddress> inOrderFirstSent(const SlaveList& slaves) {
  std::vector<support::IPAddress> out;
  for (const auto& address : slaves.addresses()) {
    // A repeated address keeps its first place, so each slave gets one verdict.
    if (std::find(out.begin(), out.end(), address) == out.end()) out.push_back(address);
  }
  return out;
}

Result<std::vector<SlaveVerdict>> judgeAll(const std::vector<support::IPAddress>& slaves, Judge& judge) {
  std::vector<SlaveVerdict> out;
  for (const auto& slave : slaves) {
    auto verdict = judge.slave(slave);
    if (!verdict) return fail(verdict.error());
    out.push_back(std::move(*verdict));
  }
  return out;
}

}  // namespace

CoverageVerdict judgeCoverage(const SlaveList& slaves, const CoverageFacts& facts) {
  CoverageVerdict verdict;
  std::map<std::string, ZoneMetadata> metadata;
  const std::vector<support::IPAddress> addresses = inOrderFirstSent(slaves);
  Judge byFiles(facts.files.values, facts, metadata);
  auto fromFiles = judgeAll(addresses, byFiles);
  // One unreadable zone leaves only the failure text, without verdicts for the slaves judged
  // before it.
  if (!fromFiles) return {.failure = fromFiles.error().message()};
  // Empty when the running settings are not known or match the files; the verdict from the files
  // then stands as it is.
  const std::optional<std::string> pending =
      facts.running ? runsOtherwise(facts.files, *facts.running) : std::nullopt;
  if (!pending) {
    verdict.slaves = std::move(*fromFiles);
    return verdict;
  }
  Judge byServer(*facts.running, facts, metadata);
  auto fromServer = judgeAll(addresses, byServer);
  if (!fromServer) return {.failure = fromServer.error().message()};
  for (std::size_t i = 0; i < addresses.size(); i++) {
    const SlaveVerdict& runs = (*fromServer)[i];
    // What the server does now comes first. If it serves the slave, its verdict is taken; if not,
    // the files' verdict is taken and the pending reload added. A slave newly put in
    // allow-axfr-ips thus shows only a reloadPending gap on the transfer side, provided the files
    // leave no gap of their own. Both lists were built from `addresses`, so index i means the same
    // slave in each.
    SlaveVerdict slave = runs.served() ? runs : (*fromFiles)[i];
    if (!runs.served()) {
      const auto side = [&](bool CoverageGap::*which) {
        return std::any_of(runs.gaps.begin(), runs.gaps.end(), [&](const CoverageGap& g) { return g.*which; });
      };
      addGap(slave, CoverageReason::reloadPending, side(&CoverageGap::transfer), side(&CoverageGap::notify), {},
             *pending);
    }
    verdict.slaves.push_back(std::move(slave));
  }
  return verdict;
}

}  // namespace vodarurer::dns::powerdns
