#include "agent/agent.h"

#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <utility>

#include <fmt/format.h>

#include "agent/beat_schedule.h"
#include "agent/interval.h"
#include "logging/logging.h"
#include "panel/panel.h"
#include "status/status.h"
#include "support/textfmt.h"
#include "zones/owner_map.h"
#include "zonevalidate/normalize.h"

namespace vodarurer::agent {

namespace {

constexpr std::size_t kSampleSize = 8;
constexpr std::size_t kMassRemovalMinKnown = 10;
constexpr int kMassRemovalConfirmTicks = 3;

}  // namespace

Agent::Agent(std::shared_ptr<controller::API> client, BackendPtr backend, Metadata m, config::Config c,
             const support::System& system)
    : cfg_(std::move(c)),
      system_(system),
      interval_(tickInterval(cfg_)),
      ctrl_(std::move(client)),
      backendMgr_(std::make_unique<backendManager>(std::move(backend), cfg_, system)),
      changes_(system, cfg_.WatchChanges),
      meta_(std::move(m)),
      upload_(system_.clock) {
  detectPanel = panel::Detect;
  buildOwners = zones::BuildOwnerMap;
  writeStatus = status::Write;
}

std::string Agent::backendName() const { return backend() ? backend()->Name() : "unknown"; }

std::pair<dns::ZoneList, bool> Agent::listZones(dns::Engine& engine) {
  changes_.listingStarts();
  dns::ZoneList zones = engine.ListLocalZones();
  const bool complete = engine.LastListingComplete();
  changes_.listed(engine.ListingSources());
  lastListingSize_ = zones.size();
  return {std::move(zones), complete};
}

void Agent::logLocalZoneSample() {
  const dns::ZoneList zones = listZones(*backend()).first;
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
  logging::print("Starting vodaRurer {} (built {}, commit {})", meta_.Version, meta_.BuildTime, meta_.Commit);
  if (cfg_.Interval <= 0) {
    logging::print("[config] Interval was {}; using fallback {}\n", cfg_.Interval, support::formatDuration(interval_));
  }
  logging::print("[config] Controller: {}\n", support::logText(cfg_.Controller));
  logging::print("[config] Interval: {} sec\n", cfg_.Interval);
  const std::chrono::milliseconds offset = placeBeats();
  logging::print("[config] Nameservers: {}\n", support::logText(support::formatList(cfg_.Nameservers)));

  const std::string panel = detectPanel();
  logging::print("[panel] Detected: {}\n", panel);
  backendMgr_->Initialize();
  if (backend()) {
    logging::print("[config] DNS server mode: {} (sending={})\n", backend()->Name(), backendMgr_->ActiveEngine());
    logLocalZoneSample();
  } else {
    logging::write("[config] DNS server mode: none (degraded mode)");
  }

  if (watch.ready) watch.ready();

  // With beats spread over the interval, the start-up reports wait for the
  // beats too: a fleet started at once would otherwise still meet at the
  // controller in its first second. And they do not all ride on the first
  // beat, which carries the first upload: every tick reports the version and
  // the engine anyway, the health report takes the first tick's slave list
  // (before that tick edits anything), and the panel goes with the second
  // tick.
  const bool spread = offset > std::chrono::milliseconds(0);
  healthReportDue_ = spread && runHealthCheck;
  if (!spread) {
    reportVersionAndEngine();
    reportPanel(panel);
    if (runHealthCheck) {
      if (auto slaves = ctrl_->FetchSlaveIPs()) reportHealth(*slaves);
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
      if (waitForBeat(cancel, nextBeat, panel)) return;
      nextBeat += interval_;
    }
    if (spread && beat == 1) reportPanel(panel);
    tick(panel);
    const auto now = system_.clock.now();
    if (nextBeat <= now) {
      pending = true;
      while (nextBeat <= now) nextBeat += interval_;
    }
  }
}

void Agent::reportVersionAndEngine() {
  if (auto st = ctrl_->SendVersion(meta_.Version); !st) {
    logging::write("[controller] SendVersion: " + support::logText(st.error().message()));
  }
  if (!backend()) return;
  if (auto st = ctrl_->SendDNSServerType(backendMgr_->ActiveEngine()); !st) {
    logging::write("[controller] SendDNSServerType: " + support::logText(st.error().message()));
  }
}

void Agent::reportPanel(const std::string& panel) {
  if (auto st = ctrl_->SendPanelInfo(panel); !st) {
    logging::write("[controller] SendPanelInfo: " + support::logText(st.error().message()));
  }
}

void Agent::reportHealth(const std::vector<std::string>& slaves) {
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

bool Agent::waitForBeat(support::CancelToken& cancel, support::Clock::TimePoint beat, const std::string& panel) {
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
    if (const auto due = changes_.syncDue(); due && *due <= now) syncOnChange(panel);
    if (told && clock.now() >= nextTell) {
      watch.waiting();
      while (nextTell <= clock.now()) nextTell += watch.waitingEvery;
    }
  }
}

void Agent::syncOnChange(const std::string& panel) {
  const BackendPtr engine = backend();
  if (!engine) {
    changes_.listingStarts();
    return;
  }
  logging::print("[watch] {} changed — syncing the zones", changes_.firstChange());
  tickStart_ = system_.clock.now();
  tickSummary_ = {.backend = engine->Name(), .synced = true, .betweenTicks = true};
  nlohmann::json members = {{"version", meta_.Version}, {"backend", engine->Name()}};
  syncZones(*engine, {}, panel, members);
  finishTick(members);
}

void Agent::finishTick(const nlohmann::json& members) {
  // A sync counts only when the zones were compared and nothing the tick
  // sent to the controller failed.
  tickSummary_.synced = tickSummary_.synced && tickSummary_.localZones.has_value();
  tickSummary_.upload = upload_.count();
  tickSummary_.duration = system_.clock.now() - tickStart_;
  tickSummary_.finishedAt = system_.wallClock.now();
  // Told first, so that what the status file says of the daemon's life
  // takes this tick in.
  if (watch.ticked) watch.ticked(tickSummary_);
  writeStatus(status::kDaemonStatusName, members);
  // A tick handles every zone name several times over and the daemon then
  // sleeps for the interval: the memory freed goes back to the system, so
  // that the resident size stays that of one tick instead of creeping up
  // with the heap's fragments.
  ::malloc_trim(0);
}

void Agent::tick(const std::string& panel) {
  tickStart_ = system_.clock.now();
  tickSummary_ = {.synced = true};
  nlohmann::json members = nlohmann::json::object();
  members["version"] = meta_.Version;

  backendMgr_->MaybeReprobe();
  const BackendPtr engine = backend();
  if (engine) {
    members["backend"] = engine->Name();
    tickSummary_.backend = engine->Name();
  }

  if (auto msg = ctrl_->SendLastSeenMsg(); !msg) {
    logging::write("[heartbeat] last_seen error: " + support::logText(msg.error().message()));
    heartbeatFailed_ = true;
    tickSummary_.synced = false;
  } else if (*msg == "recheck") {
    logging::write("[heartbeat] controller requested RECHECK — forcing full sync");
    heartbeatFailed_ = false;
    syncAllZones(panel);
  } else if (heartbeatFailed_) {
    logging::write("[heartbeat] previous heartbeat failed — forcing full sync on recovery");
    heartbeatFailed_ = false;
    syncAllZones(panel);
  }

  if (!backendMgr_->ActiveEngine().empty()) {
    if (auto st = ctrl_->SendDNSServerType(backendMgr_->ActiveEngine()); !st) {
      logging::write("[controller] SendDNSServerType: " + support::logText(st.error().message()));
    }
  } else {
    logging::write("[controller] SendDNSServerType skipped: no backend selected");
  }
  if (auto st = ctrl_->SendVersion(meta_.Version); !st) {
    logging::write("[controller] SendVersion: " + support::logText(st.error().message()));
  }

  auto slaves = ctrl_->FetchSlaveIPs();
  if (!slaves) logging::write("[controller] FetchSlaveIPs: " + support::logText(slaves.error().message()));
  if (std::exchange(healthReportDue_, false) && slaves) reportHealth(*slaves);
  auto controllerZones =
      ctrl_->FetchControllerZones(std::max({lastListingSize_, previousZones_.size(), sentZones_.size()}));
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
    finishTick(members);
    return;
  }

  syncZones(*engine, controllerZones ? *controllerZones : nullptr, panel, members);
  finishTick(members);
}

void Agent::syncZones(dns::Engine& engine, const controller::ControllerZones& controllerZones,
                      const std::string& panel, nlohmann::json& members) {
  auto [listed, complete] = listZones(engine);
  // Most ticks list the zones of the tick before: the snapshot then stands
  // for this listing as it is, without a second set of every zone. The
  // snapshot holds canonical names only, so a listing found the same is in
  // canonical form already.
  bool unchanged = sameInOrder(listed, previousZones_);
  // The listing's zones in canonical form and in its order, each once, when
  // that order is not the snapshot's own.
  std::optional<dns::ZoneList> current;
  if (!unchanged) {
    current = canonicalNames(std::move(listed));
    unchanged = sameZones(*current, previousZones_);
  }
  ZoneSet changedSet;
  std::vector<std::string> added, removed;
  if (!unchanged) {
    changedSet.reserve(current->size(), current->bytes());
    for (const auto zone : *current) {
      if (changedSet.insert(zone) && !previousZones_.contains(zone)) added.emplace_back(zone);
    }
    // The set holds them in the listing's order, later repeats left out.
    current.reset();
    for (const auto zone : previousZones_) {
      if (!changedSet.contains(zone)) removed.emplace_back(zone);
    }
  }
  const ZoneSet& currentSet = unchanged ? previousZones_ : changedSet;
  if (!unchanged) snapshotVersion_++;
  std::sort(removed.begin(), removed.end());

  members["local_zones"] = currentSet.size();
  members["listing_complete"] = complete;

  bool hold;
  if (complete && tickSummary_.betweenTicks && isMassRemoval(previousZones_.size(), removed.size())) {
    // Syncs of changes come seconds apart: only ticks count towards a
    // disappearance that persists.
    logging::print("[zones][alert] {} of {} known zones vanished from local config — holding removals until the next "
                   "tick",
                   removed.size(), previousZones_.size());
    hold = true;
  } else if (complete) {
    hold = shouldHoldRemovals(previousZones_.size(), removed.size());
  } else {
    if (!removed.empty()) {
      logging::print("[zones][alert] zone listing incomplete — holding {} removal(s) until the listing recovers",
                     removed.size());
    }
    massRemovalStreak_ = 0;
    hold = true;
  }

  if (!added.empty()) logging::write("[zones] New zones detected: " + support::formatList(added));
  uploadNew(added, currentSet, complete && !hold, panel);
  members["zones_pending_upload"] = pendingUploads_.size();

  std::vector<std::string> failedRemovals;
  if (!removed.empty() && !hold) {
    logging::write("[zones] Zones removed: " + support::formatList(removed));
    if (auto st = ctrl_->SendZonesRemoval(removed); !st) {
      logging::write("[controller] SendZonesRemoval: " + support::logText(st.error().message()));
      tickSummary_.synced = false;
      failedRemovals = removed;
    } else {
      untrackSentZones(removed);
      tickSummary_.zonesRemoved += removed.size();
    }
  }

  if (controllerZones && !hold) {
    const std::vector<std::string>& candidates = controllerOnly(controllerZones, currentSet);
    // Besides the zones this process uploaded, those whose removal it asked
    // for and the controller did not confirm: gone locally, they would
    // otherwise stay there for good.
    std::vector<std::string> stale = filterSentZones(candidates);
    for (const auto& zone : candidates) {
      if (removalsOwed_.contains(zone) && !sentZones_.contains(zone)) stale.push_back(zone);
    }
    if (!stale.empty()) {
      logging::write("[zones] Stale controller zones removed: " + support::formatList(stale));
      if (auto st = ctrl_->SendZonesRemoval(stale); !st) {
        logging::write("[controller] SendZonesRemoval (stale): " + support::logText(st.error().message()));
        tickSummary_.synced = false;
      } else {
        untrackSentZones(stale);
        for (const auto& zone : stale) removalsOwed_.erase(zone);
        tickSummary_.zonesRemoved += stale.size();
      }
    }
  }
  for (const auto& zone : failedRemovals) removalsOwed_.insert(zone);

  if (!unchanged) previousZones_ = std::move(changedSet);
  members["holding_removals"] = hold;
  if (hold && !removed.empty()) {
    for (const auto& zone : removed) previousZones_.insert(zone);
    snapshotVersion_++;
  }
  tickSummary_.localZones = currentSet.size();
  tickSummary_.listingComplete = complete;
  tickSummary_.holdingRemovals = hold;
  tickSummary_.massRemovalHeld = complete && hold;
}

const std::vector<std::string>& Agent::controllerOnly(const controller::ControllerZones& controllerZones,
                                                      const ZoneSet& local) {
  ControllerOnly& known = controllerOnly_;
  if (known.list.lock() == controllerZones && known.snapshotVersion == snapshotVersion_) return known.zones;
  known = {.list = controllerZones, .snapshotVersion = snapshotVersion_};
  const dns::ZoneList& listed = *controllerZones;
  // Names are mostly listed in canonical form already: then they are looked
  // up as they stand.
  const bool asListed = std::all_of(listed.begin(), listed.end(), zonevalidate::IsCanonical);
  dns::ZoneList normalised;
  std::vector<std::size_t> listedAt;  // where each normalised name stands in the list
  if (!asListed) {
    normalised.reserve(listed.size(), listed.bytes());
    listedAt.reserve(listed.size());
    std::string canonical;
    for (std::size_t i = 0; i < listed.size(); i++) {
      canonical.clear();
      if (!zonevalidate::AppendNormalized(listed[i], canonical)) continue;
      normalised.push_back(canonical);
      listedAt.push_back(i);
    }
  }
  const dns::ZoneList& names = asListed ? listed : normalised;
  const std::vector<bool> isLocal = local.containsEach(names);
  support::PackedSet listedTwice;
  for (std::size_t i = 0; i < names.size(); i++) {
    if (!isLocal[i] && listedTwice.insert(listed[asListed ? i : listedAt[i]])) known.zones.emplace_back(names[i]);
  }
  return known.zones;
}

dns::ZoneList Agent::canonicalNames(dns::ZoneList listing) {
  // Names are mostly listed in canonical form already: then the listing is
  // the answer, without a copy.
  if (std::all_of(listing.begin(), listing.end(), zonevalidate::IsCanonical)) return listing;
  dns::ZoneList names;
  names.reserve(listing.size(), listing.bytes());
  std::string canonical;
  for (std::size_t i = 0; i < listing.size(); i++) {
    canonical.clear();
    if (auto st = zonevalidate::AppendNormalized(listing[i], canonical); !st) {
      logging::print("[zones] invalid local zone from backend parser (backend={} index={} raw={} err={})", backendName(),
                     i, support::logQuoted(listing[i]), support::logText(st.error().message()));
      continue;
    }
    names.push_back(canonical);
  }
  return names;
}

bool Agent::sameInOrder(const dns::ZoneList& names, const ZoneSet& known) {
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

bool Agent::sameZones(const dns::ZoneList& names, const ZoneSet& known) {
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

void Agent::uploadNew(const std::vector<std::string>& added, const ZoneSet& currentSet, bool absenceCounts,
                      const std::string& panel) {
  const FullSync fullSync = std::exchange(fullSync_, {});
  bool offered = false;
  for (const auto& zone : added) {
    removalsOwed_.erase(zone);
    // New to the snapshot, but offered by this tick's full re-upload already.
    if (fullSync.newToSnapshot.contains(zone)) continue;
    offerUpload(zone);
    offered = true;
  }
  // A zone that went away before the controller took it is no longer
  // offered; while the listing is incomplete, or its removals are held, its
  // absence proves nothing (and a held zone that comes back is no new one).
  if (absenceCounts) dropGoneUploads(currentSet);
  // After this tick's full re-upload, only zones that one did not send make
  // another upload (new ones, and those it left aside that are still
  // pending), and only when it got through: the next tick tries again.
  const bool leftAside = std::any_of(pendingUploads_.begin(), pendingUploads_.end(),
                                     [&](const std::string& zone) { return fullSync.leftAside.contains(zone); });
  if (!fullSync.ran || (fullSync.finished && (offered || leftAside))) uploadPending("SendZonesWithOwners", panel);
}

void Agent::offerUpload(std::string_view zone) {
  // Zones still pending from earlier ticks keep their place at the front.
  if (pendingSet_.insert(zone)) pendingUploads_.emplace_back(zone);
}

void Agent::dropGoneUploads(const ZoneSet& listed) {
  if (pendingUploads_.empty()) return;
  std::erase_if(pendingUploads_, [&](const std::string& zone) {
    if (listed.contains(zone)) return false;
    pendingSet_.erase(zone);
    return true;
  });
}

bool Agent::uploadPending(std::string_view failureLabel, const std::string& panel, std::size_t count) {
  upload_.pending(pendingUploads_.size());
  count = std::min(count, pendingUploads_.size());
  if (count == 0) return true;
  std::vector<std::string> some;
  if (count < pendingUploads_.size()) {
    some.assign(pendingUploads_.begin(), pendingUploads_.begin() + std::ptrdiff_t(count));
  }
  const std::vector<std::string>& zones = some.empty() ? pendingUploads_ : some;

  // The upload takes at most most of the interval, so that the next
  // heartbeat is on time; a long one goes on at the next tick.
  const auto until = tickStart_ + interval_ * 9 / 10;
  controller::OwnerMap owners = buildOwners(zones, panel);
  std::size_t told = 0;
  const auto progress = [&](std::size_t acknowledged) {
    upload_.acknowledged(acknowledged - told);
    told = acknowledged;
    if (watch.uploading) watch.uploading(*upload_.count());
  };
  const controller::UploadOutcome outcome = ctrl_->bulkInsert(zones, &owners, until, progress);
  const std::vector<std::string> acknowledged(pendingUploads_.begin(),
                                              pendingUploads_.begin() + std::ptrdiff_t(outcome.acknowledged));
  trackSentZones(acknowledged);
  for (const auto& zone : acknowledged) pendingSet_.erase(zone);
  pendingUploads_.erase(pendingUploads_.begin(), pendingUploads_.begin() + std::ptrdiff_t(outcome.acknowledged));
  tickSummary_.zonesUploaded += outcome.acknowledged;
  upload_.acknowledged(outcome.acknowledged - told);
  upload_.pending(pendingUploads_.size());
  if (outcome.error) {
    logging::print("[controller] {}: {} — {} zone(s) offered again at the next tick", failureLabel,
                   support::logText(outcome.error->message()), pendingUploads_.size());
    tickSummary_.synced = false;
  } else if (!pendingUploads_.empty()) {
    logging::print("[zones] upload goes on at the next tick: {} zone(s) acknowledged, {} pending",
                   outcome.acknowledged, pendingUploads_.size());
    tickSummary_.synced = false;
  }
  return outcome.acknowledged == count;
}

void Agent::syncAllZones(const std::string& panel) {
  const BackendPtr engine = backend();
  if (!engine) {
    // Nothing was ever listed without an engine: the first tick that has
    // one finds every zone new and uploads it.
    logging::write("[zones] syncAllZones skipped: no backend selected");
    return;
  }
  auto [listed, complete] = listZones(*engine);
  const dns::ZoneList zones = canonicalNames(std::move(listed));
  ZoneSet listedSet;
  listedSet.reserve(zones.size(), zones.bytes());
  for (const auto zone : zones) {
    if (!listedSet.insert(zone)) continue;
    offerUpload(zone);
    if (!previousZones_.contains(zone)) fullSync_.newToSnapshot.insert(zone);
  }
  // It uploads the zones of its listing. Zones pending from before that the
  // listing lacks wait for the tick's comparison, which knows whether their
  // absence counts.
  const auto aside = std::stable_partition(pendingUploads_.begin(), pendingUploads_.end(),
                                           [&](const std::string& zone) { return listedSet.contains(zone); });
  for (auto it = aside; it != pendingUploads_.end(); ++it) fullSync_.leftAside.insert(*it);
  fullSync_.ran = true;
  fullSync_.finished = uploadPending("syncAllZones", panel, std::size_t(aside - pendingUploads_.begin()));
  // Those pending from before keep their place at the front.
  std::stable_partition(pendingUploads_.begin(), pendingUploads_.end(),
                        [&](const std::string& zone) { return fullSync_.leftAside.contains(zone); });
  // The snapshot stays as it is, complete listing or not: the tick's own
  // comparison follows, and a zone gone since the last listing is its to
  // report removed (also one the controller took without this process
  // hearing of it), weighed against the zones known before.
  if (!complete) {
    logging::write("[zones][alert] listing incomplete during full sync — keeping previous zone snapshot");
  }
}

bool Agent::isMassRemoval(std::size_t known, std::size_t removed) {
  return known >= kMassRemovalMinKnown && removed * 2 > known;
}

bool Agent::shouldHoldRemovals(std::size_t known, std::size_t removed) {
  if (isMassRemoval(known, removed)) {
    massRemovalStreak_++;
    if (massRemovalStreak_ < kMassRemovalConfirmTicks) {
      logging::print(
          "[zones][alert] {} of {} known zones vanished from local config (tick {}/{}) — holding removals in case this "
          "is a transient read failure",
          removed, known, massRemovalStreak_, kMassRemovalConfirmTicks);
      return true;
    }
    logging::print("[zones][alert] mass zone disappearance persisted for {} ticks — honoring removal of {} zones",
                   massRemovalStreak_, removed);
    massRemovalStreak_ = 0;
    return false;
  }
  massRemovalStreak_ = 0;
  return false;
}

void Agent::trackSentZones(const std::vector<std::string>& zones) {
  for (const auto& zone : zones) {
    if (auto canonical = zonevalidate::Normalize(zone)) sentZones_.insert(*canonical);
  }
}

void Agent::untrackSentZones(const std::vector<std::string>& zones) {
  for (const auto& zone : zones) {
    if (auto canonical = zonevalidate::Normalize(zone)) sentZones_.erase(*canonical);
  }
}

std::vector<std::string> Agent::filterSentZones(const std::vector<std::string>& zones) const {
  std::vector<std::string> out;
  if (zones.empty() || sentZones_.empty()) return out;
  for (const auto& zone : zones) {
    auto canonical = zonevalidate::Normalize(zone);
    if (canonical && sentZones_.contains(*canonical)) out.push_back(*canonical);
  }
  return out;
}

}  // namespace vodarurer::agent
