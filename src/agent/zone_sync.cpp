#include "agent/zone_sync.h"

#include <algorithm>
#include <utility>

#include <fmt/format.h>

#include "logging/logging.h"
#include "support/textfmt.h"
#include "zonevalidate/normalize.h"

namespace vodarurer::agent {

namespace {

using InvalidFn = std::function<void(std::size_t place, const Error& why)>;

// The door by which names come into the sync: the names in canonical form,
// in order, those that have none left out (each told to `invalid`, when
// given, with its place). `places`, when given, receives where each name
// kept stands in the list. Names mostly come in canonical form already:
// then nothing is copied and nothing comes back, the list stands as it is.
std::optional<support::NameList> canonicalForm(const support::NameList& names, const InvalidFn& invalid,
                                               std::vector<std::size_t>* places = nullptr) {
  if (std::all_of(names.begin(), names.end(), zonevalidate::IsCanonical)) return std::nullopt;
  support::NameList canonicalNames;
  canonicalNames.reserve(names.size(), names.bytes());
  if (places) places->reserve(names.size());
  std::string canonical;
  for (std::size_t i = 0; i < names.size(); i++) {
    canonical.clear();
    if (auto st = zonevalidate::AppendNormalized(names[i], canonical); !st) {
      if (invalid) invalid(i, st.error());
      continue;
    }
    canonicalNames.push_back(canonical);
    if (places) places->push_back(i);
  }
  return canonicalNames;
}

// The listing in canonical form, invalid names logged and left out.
support::NameList canonicalListing(support::NameList listed, const std::string& backend) {
  const auto logInvalid = [&](std::size_t i, const Error& why) {
    logging::print("[zones] invalid local zone from backend parser (backend={} index={} raw={} err={})", backend, i,
                   support::logQuoted(listed[i]), support::logText(why.message()));
  };
  std::optional<support::NameList> canonical = canonicalForm(listed, logInvalid);
  return canonical ? std::move(*canonical) : std::move(listed);
}

// Whether the names are, in the order the snapshot was taken in, as a
// configuration read again lists them: compared side by side, without a
// lookup. The names as listed: a name the snapshot does not hold as it
// stands is compared in canonical form.
bool sameInOrder(const support::NameList& names, const ZoneSet& known) {
  if (names.size() != known.size()) return false;
  std::string canonical;
  auto knownName = known.begin();
  for (const auto name : names) {
    const std::string_view want = *knownName++;
    if (name == want) continue;
    canonical.clear();
    if (!zonevalidate::AppendNormalized(name, canonical) || canonical != want) return false;
  }
  return true;
}

// Whether the names, in canonical form, are exactly the known ones, each
// once.
bool sameZones(const support::NameList& names, const ZoneSet& known) {
  if (names.size() != known.size()) return false;
  if (sameInOrder(names, known)) return true;
  // Every name known, and no two the same one: then they are all of them.
  std::vector<bool> seen(known.places());
  for (const auto name : names) {
    const auto place = known.find(name);
    if (!place || seen[*place]) return false;
    seen[*place] = true;
  }
  return true;
}

}  // namespace

struct ZoneSync::Diff {
  // The listing's zones are the snapshot's.
  bool unchanged = false;
  // The listing's zones in canonical form and in its order, each once, when
  // they are the snapshot's in another order.
  std::optional<support::NameList> listingOrder;
  // The listing's zones when they changed, in its order, later repeats
  // left out.
  ZoneSet current;
  std::vector<std::string> added;
  std::vector<std::string> removed;  // sorted
};

void ZoneSync::run(SyncPass pass, status::TickSummary& record) {
  const std::size_t known = previous_.size();
  Diff diff = compare(std::move(pass.listed), record.backend);
  const ZoneSet& local = diff.unchanged ? previous_ : diff.current;
  HoldDecision held = hold_.decide({.known = known,
                                    .removed = diff.removed,
                                    .complete = pass.complete,
                                    .quiet = pass.quiet,
                                    .betweenTicks = record.betweenTicks});
  if (!held.alert.empty()) logging::write(held.alert);

  if (!diff.added.empty()) logging::write("[zones] New zones detected: " + support::formatList(diff.added));
  uploadedNew_.clear();
  for (const auto& zone : diff.added) {
    removalsOwed_.erase(zone);
    if (listedBefore_) fresh_.insert(zone);
  }
  listedBefore_ = true;
  if (!held.unconfirmed.empty()) {
    logging::write("[zones] Zones gone from the listing, removed when the next listing misses them too: " +
                   support::formatList(held.unconfirmed));
  }
  const bool full = std::exchange(fullUploadDue_, false);
  const std::vector<std::string> dropped = offer(diff, local, held.removable, full);
  const ZoneSet waiting(held.unconfirmed.begin(), held.unconfirmed.end());
  uploadPending(pass, waiting, full, record);
  record.zonesPendingUpload = pending_.size();
  // An incomplete listing holds its removals: nothing leaves the snapshot
  // for what it misses, the full upload's listing as any other.
  if (full && !pass.complete) {
    logging::write("[zones][alert] listing incomplete during full sync — keeping previous zone snapshot");
  }

  // The upload may have taken most of the interval: what the listing read
  // must still be what it read when its removals go.
  const auto stale = [&] {
    return pass.controllerZones ? staleZones(pass.controllerZones, local, waiting) : std::vector<std::string>();
  };
  if (!held.hold && (!held.removable.empty() || !stale().empty()) && pass.stillAsRead && !pass.stillAsRead()) {
    logging::write(
        "[zones] the files of the listing changed since it read them — its removals wait for the next "
        "listing");
    held = {.hold = true, .reason = HoldReason::unsettled};
    for (const auto& zone : dropped) pending_.insert(zone);
  }
  if (!held.hold) {
    const std::vector<std::string> failedRemovals = reportRemoved(held.removable, record);
    removeStale(stale(), record);
    for (const auto& zone : failedRemovals) removalsOwed_.insert(zone);
  }

  record.localZones = local.size();
  record.listingComplete = pass.complete;
  record.listingQuiet = held.reason != HoldReason::unsettled;
  record.holdingRemovals = held.hold;
  record.massRemovalHeld = held.reason == HoldReason::massRemoval;
  zonesToConfirm_ = held.hold ? 0 : held.unconfirmed.size();
  if (!diff.unchanged) previous_ = std::move(diff.current);
  // Zones not reported stay in the snapshot, to be compared again.
  const std::vector<std::string>& kept = held.hold ? diff.removed : held.unconfirmed;
  if (!kept.empty()) {
    for (const auto& zone : kept) previous_.insert(zone);
    snapshotVersion_++;
  }
}

ZoneSync::Diff ZoneSync::compare(support::NameList listed, const std::string& backend) {
  Diff diff;
  // Most ticks list the zones of the tick before: the snapshot then stands
  // for this listing as it is, without a second set of every zone. The
  // snapshot holds canonical names only, so a listing found the same is in
  // canonical form already.
  diff.unchanged = sameInOrder(listed, previous_);
  if (diff.unchanged) return diff;
  support::NameList names = canonicalListing(std::move(listed), backend);
  diff.unchanged = sameZones(names, previous_);
  if (diff.unchanged) {
    diff.listingOrder = std::move(names);
    return diff;
  }
  changes(std::move(names), diff);
  snapshotVersion_++;
  return diff;
}

void ZoneSync::changes(support::NameList names, Diff& diff) const {
  diff.current.reserve(names.size(), names.bytes());
  for (const auto zone : names) {
    if (diff.current.insert(zone) && !previous_.contains(zone)) diff.added.emplace_back(zone);
  }
  // The set holds them now.
  names = support::NameList();
  for (const auto zone : previous_) {
    if (!diff.current.contains(zone)) diff.removed.emplace_back(zone);
  }
  std::sort(diff.removed.begin(), diff.removed.end());
}

std::vector<std::string> ZoneSync::offer(const Diff& diff, const ZoneSet& local, const std::vector<std::string>& gone,
                                         bool full) {
  // Zones still pending from earlier passes keep their place at the front.
  if (!full) {
    for (const auto& zone : diff.added) pending_.insert(zone);
  } else if (diff.listingOrder) {
    for (const auto zone : *diff.listingOrder) pending_.insert(zone);
  } else {
    for (const auto zone : local) pending_.insert(zone);
  }
  // A zone that went away before the controller took it is no longer
  // offered, once its absence is as sure as a removal's; until then it
  // proves nothing (and a held zone that comes back is no new one).
  std::vector<std::string> dropped;
  for (const auto& zone : gone) fresh_.erase(zone);
  if (pending_.empty()) return dropped;
  for (const auto& zone : gone) {
    if (pending_.erase(zone)) dropped.push_back(zone);
  }
  return dropped;
}

void ZoneSync::uploadPending(const SyncPass& pass, const ZoneSet& waiting, bool full, status::TickSummary& record) {
  upload_.pending(pending_.size());
  // A zone a quiet, complete listing missed is not offered while its
  // absence waits for confirmation; it stays pending, should it come back.
  std::vector<std::string> offered;
  offered.reserve(pending_.size());
  for (const auto zone : pending_) {
    if (!waiting.contains(zone)) offered.emplace_back(zone);
  }
  if (offered.empty()) return;
  controller::OwnerMap owners = pass.owners(offered, pass.panel);
  std::size_t told = 0;
  const auto progress = [&](std::size_t acknowledged) {
    upload_.acknowledged(acknowledged - told);
    told = acknowledged;
    if (pass.uploading) pass.uploading(*upload_.count());
  };
  const controller::UploadOutcome outcome = ctrl_.bulkInsert(offered, &owners, pass.uploadUntil, progress);
  for (std::size_t i = 0; i < outcome.acknowledged; i++) {
    sent_.insert(offered[i]);
    pending_.erase(offered[i]);
    if (!fresh_.empty() && fresh_.erase(offered[i])) uploadedNew_.push_back(offered[i]);
  }
  // Taken whole, its text and index go with it.
  if (pending_.empty()) pending_.clear();
  if (fresh_.empty()) fresh_.clear();
  record.zonesUploaded += outcome.acknowledged;
  upload_.acknowledged(outcome.acknowledged - told);
  upload_.pending(pending_.size());
  if (outcome.error) {
    // The full re-upload is the pass it was due in; what it left pending
    // goes on as any pending zone does.
    logging::print("[controller] {}: {} — {} zone(s) offered again at the next tick",
                   full ? "syncAllZones" : "SendZonesWithOwners", support::logText(outcome.error->message()),
                   pending_.size());
    record.synced = false;
  } else if (!pending_.empty()) {
    logging::print("[zones] upload goes on at the next tick: {} zone(s) acknowledged, {} pending",
                   outcome.acknowledged, pending_.size());
    record.synced = false;
  }
}

std::vector<std::string> ZoneSync::reportRemoved(const std::vector<std::string>& removed,
                                                 status::TickSummary& record) {
  if (removed.empty()) return {};
  logging::write("[zones] Zones removed: " + support::formatList(removed));
  if (auto st = ctrl_.SendZonesRemoval(removed); !st) {
    logging::write("[controller] SendZonesRemoval: " + support::logText(st.error().message()));
    record.synced = false;
    return removed;
  }
  for (const auto& zone : removed) sent_.erase(zone);
  record.zonesRemoved += removed.size();
  return {};
}

std::vector<std::string> ZoneSync::staleZones(const controller::ControllerZones& controllerZones, const ZoneSet& local,
                                              const ZoneSet& waiting) {
  const std::vector<std::string>& candidates = controllerOnly(controllerZones, local);
  // Besides the zones this process uploaded, those whose removal it asked
  // for and the controller did not confirm: gone locally, they would
  // otherwise stay there for good.
  std::vector<std::string> stale;
  if (!sent_.empty()) {
    for (const auto& zone : candidates) {
      if (sent_.contains(zone) && !waiting.contains(zone)) stale.push_back(zone);
    }
  }
  for (const auto& zone : candidates) {
    if (removalsOwed_.contains(zone) && !sent_.contains(zone) && !waiting.contains(zone)) stale.push_back(zone);
  }
  return stale;
}

void ZoneSync::removeStale(const std::vector<std::string>& stale, status::TickSummary& record) {
  if (stale.empty()) return;
  logging::write("[zones] Stale controller zones removed: " + support::formatList(stale));
  if (auto st = ctrl_.SendZonesRemoval(stale); !st) {
    logging::write("[controller] SendZonesRemoval (stale): " + support::logText(st.error().message()));
    record.synced = false;
    return;
  }
  for (const auto& zone : stale) {
    sent_.erase(zone);
    removalsOwed_.erase(zone);
  }
  record.zonesRemoved += stale.size();
}

const std::vector<std::string>& ZoneSync::controllerOnly(const controller::ControllerZones& controllerZones,
                                                         const ZoneSet& local) {
  ControllerOnly& known = controllerOnly_;
  if (known.list.lock() == controllerZones && known.snapshotVersion == snapshotVersion_) return known.zones;
  known = {.list = controllerZones, .snapshotVersion = snapshotVersion_};
  const support::NameList& listed = *controllerZones;
  std::vector<std::size_t> listedAt;  // where each canonical name stands in the list
  const std::optional<support::NameList> canonical = canonicalForm(listed, {}, &listedAt);
  const support::NameList& names = canonical ? *canonical : listed;
  const std::vector<bool> isLocal = local.containsEach(names);
  // A name the controller lists twice as it stands is asked for once.
  ZoneSet listedTwice;
  for (std::size_t i = 0; i < names.size(); i++) {
    if (!isLocal[i] && listedTwice.insert(listed[canonical ? listedAt[i] : i])) known.zones.emplace_back(names[i]);
  }
  return known.zones;
}

}  // namespace vodarurer::agent
