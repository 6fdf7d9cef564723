#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "agent/backend_manager.h"
#include "agent/change_watch.h"
#include "agent/propagation_check.h"
#include "agent/zone_sync.h"
#include "config/config.h"
#include "controller/api.h"
#include "dns/coverage_log.h"
#include "dns/slave_list.h"
#include "status/progress.h"
#include "support/cancel.h"
#include "support/system.h"

namespace vodarurer::agent {

struct Metadata {
  std::string Version, BuildTime, Commit;
};

// Told how the loop is doing; the daemon passes it on to the service
// manager, the status file and the metrics file. Members left empty are not
// called.
struct LoopWatch {
  // Start-up done: the engine is chosen (its display name; empty for none).
  std::function<void(const std::string& backend)> ready;
  // At the end of every tick, and of every sync of a change between ticks:
  // what it saw and did.
  std::function<void(const status::TickSummary&)> ticked;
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

// The daemon's loop: every interval a tick sends the heartbeat, the version
// and the engine, fetches the slave list and keeps the slave addresses
// covered, fetches the controller's zones and runs the zone sync
// (zone_sync.h); between ticks, a change to what the listing reads starts
// the zone sync alone. Each tick ends in its record (status::TickSummary),
// told to the watch. At start it reports the panel (detected once) and the
// health of the DNS configuration, and places its beats in the interval.
class Agent {
 public:
  // engines: which DNS engine the loop works through, and when it re-probes.
  Agent(std::shared_ptr<controller::API> client, std::unique_ptr<backendManager> engines, Metadata meta,
        config::Config cfg, const support::System& system = {});

  // Runs until the token is cancelled; a tick under way when that happens is
  // completed first.
  void Run(support::CancelToken& cancel);
  // One tick, as Run runs them; the panel is unknown until Run detected it.
  void tick();
  // The propagation check asks through this instead of the name servers
  // (tests); before the first tick. Nothing while the check is off.
  void askPropagationWith(std::shared_ptr<propagation::SoaAsker> asker);
  // Waits for the beat, as Run does between two ticks: telling the watch
  // while it waits and syncing the zones when what the listing reads
  // changes (or a listing asked to be read again); true when cancelled.
  bool waitForBeat(support::CancelToken& cancel, support::Clock::TimePoint beat);

  // Replaceable collaborators; the defaults are the real ones.
  std::function<std::string()> detectPanel;
  OwnersFn buildOwners;
  // The start-up health check; without one no report is made.
  std::function<HealthSummary(const dns::SlaveList& slaves, const config::Config&)> runHealthCheck;
  LoopWatch watch;

 private:
  struct Listing {
    support::NameList zones;
    bool complete = false;
    bool quiet = false;  // what it read stood still (support/quiet_reading.h)
    std::shared_ptr<const support::WatchList> sources{};
  };
  // The engine's listing and what the engine and the reading say of it;
  // what it read is watched from then on.
  Listing listZones(dns::Engine& engine);
  void logLocalZoneSample();
  // The configuration said, the beats placed (their offset in the
  // interval), the panel detected and the engine chosen.
  std::chrono::milliseconds startUp();
  // What the controller hears of at start: the version and the engine (as
  // every tick reports them), the panel, and the health of the DNS
  // configuration for the slave list.
  void reportVersionAndEngine();
  void reportPanel();
  void reportHealth(const dns::SlaveList& slaves);
  // The slave list as the controller sent it, read once; entries passed
  // over are logged when the list differs from the last one logged.
  std::optional<dns::SlaveList> fetchSlaves();
  // Where in the interval the beats fall (beat_schedule.h), said once.
  std::chrono::milliseconds placeBeats() const;
  // The zone sync a change starts between ticks.
  void syncOnChange();
  // The tick's heartbeat: a recheck the controller asks for, or an answer
  // after one that failed, makes the tick's upload a full one.
  void heartbeat();
  // The tick's upload is to be the full re-upload; skipped without an engine.
  void fullUploadDue();
  // The engine and the version, as every tick reports them.
  void reportTick();
  // Keeps the engine serving the slaves; a refused list is said instead.
  void checkSlaveIPs(const dns::SlaveList& slaves);
  // Lists and runs the zone sync on it.
  void syncZones(dns::Engine& engine, const controller::ControllerZones& controllerZones);
  // The tick's propagation round, and what the check has found in its record.
  void checkPropagation(const BackendPtr& engine);
  // A listing whose files were still being written, or that found zones
  // gone that a second listing must miss too, is read again between
  // ticks, once that can tell (when the watch is on).
  void readAgainIfUnsettled(const support::WatchList& sources);
  // The tick's last action, whichever way it went.
  void finishTick();

  const BackendPtr& backend() const { return engines_->Active(); }

  config::Config cfg_;
  support::System system_;
  std::chrono::seconds interval_;
  std::shared_ptr<controller::API> ctrl_;
  std::unique_ptr<backendManager> engines_;
  ChangeWatch changes_;
  Metadata meta_;
  ZoneSync sync_;
  // The propagation check; none when check_propagation is off.
  std::unique_ptr<PropagationCheck> propagation_;
  // The hosting panel, detected once at start.
  std::string panel_;
  // The coverage line last logged, whichever engine logged it.
  dns::CoverageLog coverageLog_;
  // The slave list whose passed-over entries were last logged, as sent.
  std::vector<std::string> slavesLogged_;
  // Zones in the latest listing; with the sync's snapshots it sizes the
  // controller's zone list, which is fetched before the tick lists.
  std::size_t lastListingSize_ = 0;
  bool heartbeatFailed_ = false;
  // The start-up health report waits for the first tick's slave list.
  bool healthReportDue_ = false;
  // With spread beats the start-up reports wait for the first beat, unless
  // a change is synced before it.
  bool startReportsDue_ = false;
  bool panelReported_ = false;
  // Readings asked for in a row that found the files still being written,
  // and whether the pass under way is one.
  int unsettledReadings_ = 0;
  bool readingAgain_ = false;
  static constexpr int kUnsettledReadingsAgain = 3;
  // What the tick under way has seen and done so far.
  status::TickSummary record_;
  support::Clock::TimePoint tickStart_;
};

}  // namespace vodarurer::agent
