#include "agent/agent.h"

#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <utility>

#include <fmt/format.h>

#include "agent/beat_schedule.h"
#include "agent/interval.h"
#include "logging/logging.h"
#include "panel/owner_map.h"
#include "panel/panel.h"
#include "support/quiet_reading.h"
#include "support/textfmt.h"

namespace vodarurer::agent {

namespace {

constexpr std::size_t kSampleSize = 8;

}  // namespace

Agent::Agent(std::shared_ptr<controller::API> client, std::unique_ptr<backendManager> engines, Metadata m,
             config::Config c, const support::System& system)
    : cfg_(std::move(c)),
      system_(system),
      interval_(tickInterval(cfg_)),
      ctrl_(std::move(client)),
      engines_(std::move(engines)),
      changes_(system, cfg_.WatchChanges),
      meta_(std::move(m)),
      sync_(*ctrl_, system_.clock),
      panel_(panel::kUnknown) {
  if (cfg_.CheckPropagation) askPropagationWith(PropagationCheck::nameServers(interval_));
  detectPanel = [&files = system_.files] { return panel::Detect(files); };
  buildOwners = [sources = panel::ownerSourcesOf(system_)](const std::vector<std::string>& zones,
                                                          const std::string& name) {
    return panel::BuildOwnerMap(zones, name, sources);
  };
}

void Agent::askPropagationWith(std::shared_ptr<propagation::SoaAsker> asker) {
  if (cfg_.CheckPropagation) propagation_ = std::make_unique<PropagationCheck>(std::move(asker), interval_, system_);
}

Agent::Listing Agent::listZones(dns::Engine& engine) {
  changes_.listingStarts();
  const auto readStart = system_.wallClock.now();
  Listing listing{.zones = engine.ListLocalZones(), .complete = engine.LastListingComplete()};
  listing.sources = engine.ListingSources();
  changes_.listed(listing.sources);
  // Judged by what the reading itself read, and by what the watch saw while
  // it read. The first reading of a daemon is judged alike.
  listing.quiet = support::readQuietly(*listing.sources, readStart, system_.files) && !changes_.changedSinceListing();
  lastListingSize_ = listing.zones.size();
  return listing;
}

void Agent::logLocalZoneSample() {
  const support::NameList zones = listZones(*backend()).zones;
  if (zones.empty()) {
    logging::write("[debug] Local zones: none");
    return;
  }
  const std::size_t total = zones.size();
  std::string more = total > kSampleSize ? fmt::format(" (+{} more)", total - kSampleSize) : "";
  const std::vector<std::string> sample(zones.begin(), zones.begin() + std::ptrdiff_t(std::min(total, kSampleSize)));
  logging::print("[debug] Local zones: count={} sample=[{}]{}\n", total, support::logText(support::join(sample, ", ")),
                 more);
}

void Agent::Run(support::CancelToken& cancel) {
  const std::chrono::milliseconds offset = startUp();
  if (watch.ready) watch.ready(backend() ? backend()->Name() : std::string());

  // With beats spread over the interval, the start-up reports wait for the
  // beats too: a fleet started at once would otherwise still meet at the
  // controller in its first second. And they do not all ride on the first
  // beat, which carries the first upload: every tick reports the version and
  // the engine anyway, the health report takes the first tick's slave list
  // (before that tick edits anything), and the panel goes with the second
  // tick.
  const bool spread = offset > std::chrono::milliseconds(0);
  healthReportDue_ = spread && runHealthCheck;
  startReportsDue_ = spread;
  if (!spread) {
    reportVersionAndEngine();
    reportPanel();
    if (runHealthCheck) {
      if (auto slaves = fetchSlaves(); slaves && !slaves->refusal()) reportHealth(*slaves);
    }
  }

  // Beats that come due while a tick runs are not queued beyond one: that
  // one runs as soon as the tick ends.
  auto nextBeat = firstBeat(system_.clock.now(), offset, interval_);
  bool pending = false;
  for (int beat = 0;; beat++) {
    if (pending) {
      pending = false;
      if (cancel.cancelled()) return;
    } else {
      if (waitForBeat(cancel, nextBeat)) return;
      nextBeat += interval_;
    }
    if (spread && beat == 1 && !panelReported_) reportPanel();
    startReportsDue_ = false;
    tick();
    const auto now = system_.clock.now();
    if (nextBeat <= now) {
      pending = true;
      while (nextBeat <= now) nextBeat += interval_;
    }
  }
}

std::chrono::milliseconds Agent::startUp() {
  logging::print("Starting vodaRurer {} (built {}, commit {})", meta_.Version, meta_.BuildTime, meta_.Commit);
  if (cfg_.Interval <= 0) {
    logging::print("[config] Interval was {}; using fallback {}\n", cfg_.Interval, support::formatDuration(interval_));
  }
  logging::print("[config] Controller: {}\n", support::logText(cfg_.Controller));
  logging::print("[config] Interval: {} sec\n", cfg_.Interval);
  const std::chrono::milliseconds offset = placeBeats();
  logging::print("[config] Nameservers: {}\n", support::logText(support::formatList(cfg_.Nameservers)));

  panel_ = detectPanel();
  logging::print("[panel] Detected: {}\n", panel_);
  engines_->Initialize();
  if (backend()) {
    logging::print("[config] DNS server mode: {} (sending={})\n", backend()->Name(), engines_->ActiveEngine());
    logLocalZoneSample();
  } else {
    logging::write("[config] DNS server mode: none (degraded mode)");
  }
  return offset;
}

void Agent::reportVersionAndEngine() {
  if (auto st = ctrl_->SendVersion(meta_.Version); !st) {
    logging::write("[controller] SendVersion: " + support::logText(st.error().message()));
  }
  if (!backend()) return;
  if (auto st = ctrl_->SendDNSServerType(engines_->ActiveEngine()); !st) {
    logging::write("[controller] SendDNSServerType: " + support::logText(st.error().message()));
  }
}

void Agent::reportPanel() {
  panelReported_ = true;
  if (auto st = ctrl_->SendPanelInfo(panel_); !st) {
    logging::write("[controller] SendPanelInfo: " + support::logText(st.error().message()));
  }
}

void Agent::reportHealth(const dns::SlaveList& slaves) {
  HealthSummary report = runHealthCheck(slaves, cfg_);
  if (report.healthy) {
    logging::write("[health] DNS configuration: all checks passed");
  } else {
    logging::write(report.text);
    logging::write("[health] DNS configuration issues detected — review above");
  }
}

std::chrono::milliseconds Agent::placeBeats() const {
  if (!cfg_.SpreadBeats) {
    logging::write("[config] Beat offset: off (spread_beats=no); beats fall at whole intervals from the start");
    return std::chrono::milliseconds(0);
  }
  const auto offset = beatOffset(machineIdentity(system_.files), cfg_.Controller, interval_);
  logging::print("[config] Beat offset: {} into each interval (from the machine id and the controller address)\n",
                 support::formatDuration(offset));
  return offset;
}

bool Agent::waitForBeat(support::CancelToken& cancel, support::Clock::TimePoint beat) {
  const support::Clock& clock = system_.clock;
  const bool told = watch.waiting && watch.waitingEvery > std::chrono::nanoseconds::zero();
  auto nextTell = clock.now() + watch.waitingEvery;
  for (;;) {
    auto until = beat;
    if (told) until = std::min(until, nextTell);
    if (const auto due = changes_.syncDue()) until = std::min(until, *due);
    if (changes_.waitUntil(cancel, until)) return true;
    const auto now = clock.now();
    // A change due with the beat is the tick's to sync.
    if (now >= beat) return false;
    if (const auto due = changes_.syncDue(); due && *due <= now) syncOnChange();
    if (told && clock.now() >= nextTell) {
      watch.waiting();
      while (nextTell <= clock.now()) nextTell += watch.waitingEvery;
    }
  }
}

void Agent::syncOnChange() {
  // Nothing when every change was undone by now.
  const std::optional<ChangeWatch::Due> due = changes_.dueFor();
  if (!due) return;
  const BackendPtr engine = backend();
  if (!engine) {
    changes_.listingStarts();
    return;
  }
  // A change before the first beat comes before the start-up reports the
  // beats carry: the controller hears of the version, the engine and the
  // panel before the first zone, as at any start.
  if (std::exchange(startReportsDue_, false)) {
    reportVersionAndEngine();
    reportPanel();
  }
  logging::print("[watch] {} — syncing the zones", due->why);
  readingAgain_ = due->readAgain;
  tickStart_ = system_.clock.now();
  record_ = {.backend = engine->Name(), .synced = true, .betweenTicks = true};
  syncZones(*engine, nullptr);
  finishTick();
}

void Agent::finishTick() {
  // A sync counts only when the zones were compared and nothing the tick
  // sent to the controller failed.
  record_.synced = record_.synced && record_.localZones.has_value();
  record_.upload = sync_.upload();
  record_.duration = system_.clock.now() - tickStart_;
  record_.finishedAt = system_.wallClock.now();
  if (watch.ticked) watch.ticked(record_);
  // A tick handles every zone name several times over and the daemon then
  // sleeps for the interval: the memory freed goes back to the system, so
  // that the resident size stays that of one tick instead of creeping up
  // with the heap's fragments.
  ::malloc_trim(0);
}

void Agent::tick() {
  tickStart_ = system_.clock.now();
  record_ = {.synced = true};
  engines_->MaybeReprobe();
  const BackendPtr engine = backend();
  if (engine) record_.backend = engine->Name();
  heartbeat();
  reportTick();

  const std::optional<dns::SlaveList> slaves = fetchSlaves();
  if (slaves && propagation_) propagation_->slavesFetched(*slaves);
  if (std::exchange(healthReportDue_, false) && slaves && !slaves->refusal()) reportHealth(*slaves);
  auto controllerZones = ctrl_->FetchControllerZones(std::max(lastListingSize_, sync_.knownZones()));
  if (!controllerZones) {
    logging::write("[zones] FetchControllerZones error: " + support::logText(controllerZones.error().message()));
  }
  if (!slaves) {
    logging::write("[dns] skipping slave IP sync this tick: slave list unavailable");
  } else {
    checkSlaveIPs(*slaves);
  }

  if (!engine) {
    logging::write("[zones] backend unavailable; skipping zone sync this tick");
  } else {
    syncZones(*engine, controllerZones ? *controllerZones : nullptr);
  }
  checkPropagation(engine);
  finishTick();
}

std::optional<dns::SlaveList> Agent::fetchSlaves() {
  auto sent = ctrl_->FetchSlaveIPs();
  if (!sent) {
    logging::write("[controller] FetchSlaveIPs: " + support::logText(sent.error().message()));
    return std::nullopt;
  }
  dns::SlaveList slaves(std::move(*sent));
  if (slaves.sent() != slavesLogged_) {
    slavesLogged_ = slaves.sent();
    for (const auto& dropped : slaves.dropped()) {
      logging::print("[dns] slave list entry {} passed over: {}", support::logQuoted(dropped.text), dropped.reason);
    }
  }
  return slaves;
}

void Agent::heartbeat() {
  if (auto msg = ctrl_->SendLastSeenMsg(); !msg) {
    logging::write("[heartbeat] last_seen error: " + support::logText(msg.error().message()));
    heartbeatFailed_ = true;
    record_.synced = false;
  } else if (*msg == "recheck") {
    logging::write("[heartbeat] controller requested RECHECK — forcing full sync");
    fullUploadDue();
    heartbeatFailed_ = false;
  } else if (heartbeatFailed_) {
    logging::write("[heartbeat] previous heartbeat failed — forcing full sync on recovery");
    fullUploadDue();
    heartbeatFailed_ = false;
  }
}

void Agent::fullUploadDue() {
  // The full re-upload rides on this tick's zone sync, which a tick without
  // an engine has not: it is skipped, not left to a later tick. Nothing was
  // listed yet then (an engine once chosen stays until another replaces
  // it), so the first tick that has one finds every zone new all the same.
  if (!backend()) {
    logging::write("[zones] syncAllZones skipped: no backend selected");
    return;
  }
  sync_.fullUploadDue();
}

void Agent::reportTick() {
  if (!engines_->ActiveEngine().empty()) {
    if (auto st = ctrl_->SendDNSServerType(engines_->ActiveEngine()); !st) {
      logging::write("[controller] SendDNSServerType: " + support::logText(st.error().message()));
    }
  } else {
    logging::write("[controller] SendDNSServerType skipped: no backend selected");
  }
  if (auto st = ctrl_->SendVersion(meta_.Version); !st) {
    logging::write("[controller] SendVersion: " + support::logText(st.error().message()));
  }
}

void Agent::syncZones(dns::Engine& engine, const controller::ControllerZones& controllerZones) {
  Listing listing = listZones(engine);
  const std::shared_ptr<const support::WatchList> sources = listing.sources;
  // The upload takes at most most of the interval, so that the next
  // heartbeat is on time; a long one goes on at the next tick.
  sync_.run({.listed = std::move(listing.zones),
             .complete = listing.complete,
             .quiet = listing.quiet,
             .stillAsRead = [&] { return sources->stillAsRead(system_.files) && !changes_.changedSinceListing(); },
             .controllerZones = controllerZones,
             .uploadUntil = tickStart_ + interval_ * 9 / 10,
             .panel = panel_,
             .owners = buildOwners,
             .uploading = watch.uploading},
            record_);
  if (propagation_) propagation_->synced(sync_);
  readAgainIfUnsettled(*sources);
}

// The round comes last in the tick, after the heartbeat, the coverage and
// the zone sync, none of which waits for it; the status file written next
// tells what it found. It takes its round time at most (a tenth of the
// interval, 1 s to 5 s) and never more than is left before the next beat,
// so that the next heartbeat is on time; a change seen meanwhile waits for
// it no longer than that.
void Agent::checkPropagation(const BackendPtr& engine) {
  if (!propagation_) return;
  if (engine) propagation_->round(*engine, tickStart_ + interval_ - system_.clock.now());
  record_.propagation = propagation_->summary();
}

void Agent::readAgainIfUnsettled(const support::WatchList& sources) {
  const auto now = system_.clock.now();
  const bool readingAgain = std::exchange(readingAgain_, false);
  if (!record_.listingQuiet) {
    // Its files were being written: read them again once they stand still,
    // rather than leave their removals to the next tick. Files written all
    // the time without a change the watch sees are left to the ticks after
    // a few readings again.
    unsettledReadings_ = readingAgain ? unsettledReadings_ + 1 : 0;
    if (unsettledReadings_ >= kUnsettledReadingsAgain) return;
    const auto wallNow = system_.wallClock.now();
    const auto quietFrom = support::quietFrom(sources, wallNow);
    const auto wait = quietFrom > wallNow ? quietFrom - wallNow : support::WallClock::TimePoint::duration(0);
    changes_.readAgainAt(now + wait, "the files of the last listing were still being written");
    return;
  }
  unsettledReadings_ = 0;
  if (const std::size_t gone = sync_.zonesToConfirm(); gone > 0) {
    changes_.readAgainAt(now + support::kQuietMoment,
                         fmt::format("{} zone(s) gone from the last listing, to be confirmed", gone));
  }
}

}  // namespace vodarurer::agent
