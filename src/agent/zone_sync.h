#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "agent/removal_hold.h"
#include "agent/upload_run.h"
#include "controller/api.h"
#include "status/progress.h"
#include "support/clock.h"
#include "support/name_list.h"
#include "support/name_set.h"

// Keeps the controller's copy of the local zones: each listing is compared
// with the snapshot of the one before; the new zones (every one when a full
// upload is due) are offered with their owners until the controller takes
// them; the removed ones are reported once the removal hold lets them go
// (a second quiet, complete listing misses them too, and nothing holds the
// listing's removals back); removals the controller did not confirm are
// asked for again while it lists the zones; and the zones this process
// uploaded that the controller still lists, though they are gone here, are
// removed as stale.
//
// Names come in through one door, canonicalForm(): the listing and the
// controller's list alike. Every set the sync keeps holds canonical names
// only, so that what it does with them is plain set work.
namespace vodarurer::agent {

using ZoneSet = support::NameSet;

// The owners of zones about to be uploaded, as the panel records them.
using OwnersFn = std::function<controller::OwnerMap(const std::vector<std::string>& zones, const std::string& panel)>;

// What one pass of the sync works on besides what it keeps.
struct SyncPass {
  support::NameList listed;  // the engine's listing, as it gave it
  bool complete = false;     // the engine's word on its listing
  // What the listing read stood still (support/quiet_reading.h): only then
  // does what it misses count.
  bool quiet = false;
  // Asked right before removals are sent: whether what the listing read is
  // still what it read, with no change seen since. Empty: always.
  std::function<bool()> stillAsRead{};
  // The controller's zones; null when not at hand (a sync between ticks,
  // or a fetch that failed): then no stale zone is looked for.
  controller::ControllerZones controllerZones;
  // An upload stops then; it goes on at the next pass.
  support::Clock::TimePoint uploadUntil;
  const std::string& panel;
  const OwnersFn& owners;
  // Told after each chunk of an upload the controller took zones of; may be
  // empty.
  const std::function<void(const status::UploadCount&)>& uploading;
};

class ZoneSync {
 public:
  ZoneSync(controller::API& controller, const support::Clock& clock) : ctrl_(controller), upload_(clock) {}

  // One pass: compare, hold, upload, remove. Sets the record's zone members
  // (localZones and those beside it), adds what it uploaded and removed,
  // and clears its synced when a request failed; record.backend names the
  // engine in what is logged, and record.betweenTicks says what kind of
  // pass it is.
  void run(SyncPass pass, status::TickSummary& record);

  // Every local zone is to be offered again at the next pass: the
  // controller asked for it, or a heartbeat failed and it may have lost
  // what it was sent. That pass makes it, whatever comes of it.
  void fullUploadDue() { fullUploadDue_ = true; }
  // Zones in the snapshot or sent: with the latest listing's size, what
  // sizes the controller's list.
  std::size_t knownZones() const { return std::max(previous_.size(), sent_.size()); }
  // Zones the latest pass found gone for the first time, whose removal
  // waits for a second quiet, complete listing that misses them too.
  std::size_t zonesToConfirm() const { return zonesToConfirm_; }
  // The upload under way, if any.
  std::optional<status::UploadCount> upload() const { return upload_.count(); }
  // The zones the sync knows: the latest listing's and those whose removal
  // is held, in canonical form; and a count that moves whenever they change.
  const ZoneSet& knownSet() const { return previous_; }
  std::uint64_t knownVersion() const { return snapshotVersion_; }
  // The zones found new after the first listing that the controller took in
  // the latest pass: uploaded just now, for the first time (not those of
  // the first listing, which may have been served for long, nor zones a
  // full upload offered again).
  const std::vector<std::string>& uploadedNew() const { return uploadedNew_; }

 private:
  struct Diff;

  // The listing against the snapshot.
  Diff compare(support::NameList listed, const std::string& backend);
  // Builds the set of the listing's zones, with those added and removed.
  void changes(support::NameList names, Diff& diff) const;
  // Adds the zones due to the pending ones (the new ones, or every local one
  // when the pass makes the full upload), and drops those surely gone (as
  // surely as a removal: reported now).
  // Returns those dropped.
  std::vector<std::string> offer(const Diff& diff, const ZoneSet& local, const std::vector<std::string>& gone,
                                 bool full);
  // Offers the pending zones for as long as the pass allows, but those
  // waiting for their absence to be confirmed; the controller's
  // acknowledgement takes them off. `full`: the pass makes the full upload,
  // which its failure names.
  void uploadPending(const SyncPass& pass, const ZoneSet& waiting, bool full, status::TickSummary& record);
  // Reports the removed zones; those whose report failed come back.
  std::vector<std::string> reportRemoved(const std::vector<std::string>& removed, status::TickSummary& record);
  // Zones this process sent (or owes the removal of) that the controller
  // still lists and that are not local, but for those whose absence waits
  // for confirmation.
  std::vector<std::string> staleZones(const controller::ControllerZones& controllerZones, const ZoneSet& local,
                                      const ZoneSet& waiting);
  void removeStale(const std::vector<std::string>& stale, status::TickSummary& record);
  // The controller's zones, in canonical form, that are not among the local
  // ones (a name the controller lists twice, once): worked out again only
  // when either changed.
  const std::vector<std::string>& controllerOnly(const controller::ControllerZones& controllerZones,
                                                 const ZoneSet& local);

  controller::API& ctrl_;
  RemovalHold hold_;
  // The zones of the last listing, and those whose removal is held.
  ZoneSet previous_;
  // Counts the changes of what the snapshot holds.
  std::uint64_t snapshotVersion_ = 0;
  // Zones the controller acknowledged from this process and not removed since.
  ZoneSet sent_;
  // Zones gone locally whose removal the controller did not confirm: asked
  // for again while the controller lists them, until they come back.
  ZoneSet removalsOwed_;
  // Zones offered to the controller and not yet acknowledged, in the order
  // they were offered.
  ZoneSet pending_;
  // What controllerOnly() last worked out, and from what. The list is not
  // kept alive for it: the client keeps a list it may give again.
  struct ControllerOnly {
    std::weak_ptr<const support::NameList> list{};
    std::uint64_t snapshotVersion = 0;
    std::vector<std::string> zones{};
  } controllerOnly_;
  UploadRun upload_;
  bool fullUploadDue_ = false;
  // Zones found new after the first listing, not yet acknowledged.
  ZoneSet fresh_;
  std::vector<std::string> uploadedNew_;
  bool listedBefore_ = false;
  std::size_t zonesToConfirm_ = 0;
};

}  // namespace vodarurer::agent
