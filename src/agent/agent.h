#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "agent/backend_manager.h"
#include "agent/change_watch.h"
#include "agent/upload_run.h"
#include "config/config.h"
#include "controller/api.h"
#include "status/progress.h"
#include "support/cancel.h"
#include "support/packed_set.h"
#include "support/system.h"

namespace vodarurer::agent {

struct Metadata {
  std::string Version, BuildTime, Commit;
};

using ZoneSet = support::PackedSet;

// Told how the loop is doing; the daemon passes it on to the service
// manager and the metrics file. Members left empty are not called.
struct LoopWatch {
  std::function<void()> ready;                             // start-up done: the engine is chosen
  std::function<void(const status::TickSummary&)> ticked;  // at the end of every tick
  // While the loop waits for its next tick, at least every waitingEvery.
  std::function<void()> waiting;
  std::chrono::nanoseconds waitingEvery{0};
  // After each chunk of an upload that the controller took zones of.
  std::function<void(const status::UploadCount&)> uploading;
};

// The outcome of the start-up health check, as the agent logs it.
struct HealthSummary {
  bool healthy = true;
  std::string text;
};

// The daemon: every interval it lists the local zones, uploads new ones with
// their owners, reports removed and stale ones, holds removals while a listing
// is incomplete or too many zones vanish at once, keeps the slave addresses
// covered and writes the status file. Between ticks, a change to what the
// listing reads starts the zone sync alone (listing, uploads, removals).
class Agent {
 public:
  Agent(std::shared_ptr<controller::API> client, BackendPtr backend, Metadata meta, config::Config cfg,
        const support::System& system = {});

  // Runs until the token is cancelled; a tick under way when that happens is
  // completed first.
  void Run(support::CancelToken& cancel);

  void tick(const std::string& panel);
  bool shouldHoldRemovals(std::size_t known, std::size_t removed);
  // More than half of at least ten known zones gone at once.
  static bool isMassRemoval(std::size_t known, std::size_t removed);
  void trackSentZones(const std::vector<std::string>& zones);
  void untrackSentZones(const std::vector<std::string>& zones);
  std::vector<std::string> filterSentZones(const std::vector<std::string>& zones) const;
  void checkSlaveIPs(const std::vector<std::string>& slaveIPs);

  backendManager& manager() { return *backendMgr_; }
  const ZoneSet& previous() const { return previousZones_; }
  const ZoneSet& sent() const { return sentZones_; }
  // Zones offered to the controller and not yet acknowledged, in the order
  // they are offered.
  const std::vector<std::string>& pendingUploads() const { return pendingUploads_; }

  // Replaceable collaborators; the defaults are the real ones.
  std::function<std::string()> detectPanel;
  std::function<controller::OwnerMap(const std::vector<std::string>&, const std::string&)> buildOwners;
  std::function<void(const std::string& name, const nlohmann::json& members)> writeStatus;
  // The start-up health check; without one no report is made.
  std::function<HealthSummary(const std::vector<std::string>& slaveIPs, const config::Config&)> runHealthCheck;
  LoopWatch watch;

 private:
  std::string backendName() const;
  // The listing's names in canonical form, in order; invalid ones logged
  // and left out.
  dns::ZoneList canonicalNames(dns::ZoneList listing);
  // Whether the names are exactly the known ones, each once.
  static bool sameZones(const dns::ZoneList& names, const ZoneSet& known);
  // Whether they are, in the order the snapshot was taken in, as a
  // configuration read again lists them: compared side by side, without a
  // lookup. The names as listed: a name the snapshot does not hold as it
  // stands is compared in canonical form.
  static bool sameInOrder(const dns::ZoneList& names, const ZoneSet& known);
  void logLocalZoneSample();
  // What the controller hears of at start: the version and the engine (as
  // every tick reports them), the panel, and the health of the DNS
  // configuration for the slave list.
  void reportVersionAndEngine();
  void reportPanel(const std::string& panel);
  void reportHealth(const std::vector<std::string>& slaves);
  // Where in the interval the beats fall (beat_schedule.h), said once.
  std::chrono::milliseconds placeBeats() const;
  // Waits for the beat, telling the watch while it waits and syncing the
  // zones when what the listing reads changes; true when cancelled.
  bool waitForBeat(support::CancelToken& cancel, support::Clock::TimePoint beat, const std::string& panel);
  // The zone sync a change starts between ticks.
  void syncOnChange(const std::string& panel);
  // The engine's listing, and whether it was complete; what it read is
  // watched from then on.
  std::pair<dns::ZoneList, bool> listZones(dns::Engine& engine);
  // From the listing on: compare, hold, upload, remove (stale zones too
  // when the controller's list is at hand).
  void syncZones(dns::Engine& engine, const controller::ControllerZones& controllerZones, const std::string& panel,
                 nlohmann::json& members);
  // The controller's zones, in canonical form, that are not among the local
  // ones (a name the controller lists twice, once): worked out again only
  // when either changed.
  const std::vector<std::string>& controllerOnly(const controller::ControllerZones& controllerZones,
                                                 const ZoneSet& local);
  // The tick's last action, whichever way it went.
  void finishTick(const nlohmann::json& members);
  // The full re-upload the heartbeat asks for: a listing of its own, and
  // every zone of it uploaded.
  void syncAllZones(const std::string& panel);
  // The tick's new zones offered and, with the zones still pending, uploaded.
  // absenceCounts: a zone missing from this listing is gone (the listing is
  // complete and its removals are not held).
  void uploadNew(const std::vector<std::string>& added, const ZoneSet& currentSet, bool absenceCounts,
                 const std::string& panel);
  // Puts a zone on the upload list, after those already on it.
  void offerUpload(std::string_view zone);
  // Takes the zones a complete listing no longer has off the upload list.
  void dropGoneUploads(const ZoneSet& listed);
  // Offers the first `count` pending zones for as long as the tick's share
  // of the interval allows; the controller's acknowledgement takes them off
  // the list. A failure is logged under "[controller] <failureLabel>:".
  // True when the controller took every zone offered.
  bool uploadPending(std::string_view failureLabel, const std::string& panel, std::size_t count = SIZE_MAX);

  const BackendPtr& backend() const { return backendMgr_->Active(); }

  config::Config cfg_;
  support::System system_;
  std::chrono::seconds interval_;
  std::shared_ptr<controller::API> ctrl_;
  std::unique_ptr<backendManager> backendMgr_;
  ChangeWatch changes_;
  Metadata meta_;
  ZoneSet previousZones_;
  ZoneSet sentZones_;
  // Zones gone locally whose removal the controller did not confirm: asked
  // for again while the controller lists them, until they come back.
  ZoneSet removalsOwed_;
  std::vector<std::string> pendingUploads_;
  ZoneSet pendingSet_;
  // Counts the changes of what the snapshot holds.
  std::uint64_t snapshotVersion_ = 0;
  // What controllerOnly() last worked out, and from what. The list is not
  // kept alive for it: the client keeps a list it may give again.
  struct ControllerOnly {
    std::weak_ptr<const dns::ZoneList> list;
    std::uint64_t snapshotVersion = 0;
    std::vector<std::string> zones;
  } controllerOnly_;
  UploadRun upload_;
  // What this tick's full re-upload did, until the tick's comparison has
  // seen it: the heartbeat asked for one (or a heartbeat failed, and the
  // controller may have lost what it was sent).
  struct FullSync {
    bool ran = false;       // its upload ran
    bool finished = false;  // and the controller took every zone it sent
    ZoneSet newToSnapshot;  // the zones it offered that the snapshot did not hold
    ZoneSet leftAside;      // pending zones its listing lacked: not sent
  } fullSync_;
  std::string lastBindCheckLine_;
  // Zones in the latest listing; with the snapshots it sizes the
  // controller's zone list, which is fetched before the tick lists.
  std::size_t lastListingSize_ = 0;
  int massRemovalStreak_ = 0;
  bool heartbeatFailed_ = false;
  // The start-up health report waits for the first tick's slave list.
  bool healthReportDue_ = false;
  // What the tick under way has seen and done so far.
  status::TickSummary tickSummary_;
  support::Clock::TimePoint tickStart_;
};

}  // namespace vodarurer::agent
