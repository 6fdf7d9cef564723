#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "agent/backend_manager.h"
#include "controller/api.h"
#include "dns/engine.h"
#include "testutil/fake_clock.h"

namespace vodarurer::agent::testing {

// A controller that answers from scripted values and records every call.
class FakeController : public controller::API {
 public:
  // Heartbeat answers, consumed in order; "" once they run out. An answer
  // starting with "!" is a failure.
  std::deque<std::string> heartbeats;
  Result<std::vector<std::string>> slaveIPs = std::vector<std::string>{};
  // The controller's list, in its order (repeats as it gives them).
  Result<std::vector<std::string>> controllerZones = std::vector<std::string>{};
  bool failUploads = false;
  // The most zones one upload acknowledges, as a controller slower than the
  // tick's share of the interval does; the rest are the agent's to offer again.
  std::size_t acknowledgeAtMost = SIZE_MAX;
  bool failRemovals = false;
  // Uploads are taken in chunks of this many zones, the progress told after
  // each; with a clock, each chunk takes chunkTakes on it.
  std::size_t chunkSize = 1000;
  testutil::FakeClock* clock = nullptr;
  std::chrono::nanoseconds chunkTakes{0};
  // Called in every upload, after it is recorded: what happens meanwhile.
  std::function<void()> duringUpload;

  std::vector<std::vector<std::string>> uploads;
  std::vector<controller::OwnerMap> uploadOwners;
  std::vector<support::Clock::TimePoint> uploadDeadlines;
  std::vector<std::vector<std::string>> removals;
  std::vector<std::size_t> knownZoneCounts;  // as each zone list was asked for
  std::vector<std::string> calls;

  Result<std::string> SendLastSeenMsg() override {
    calls.push_back("last_seen");
    if (heartbeats.empty()) return std::string();
    std::string next = heartbeats.front();
    heartbeats.pop_front();
    if (next.starts_with("!")) return fail(next.substr(1));
    return next;
  }
  Status SendVersion(const std::string& v) override {
    calls.push_back("version " + v);
    return {};
  }
  Status SendPanelInfo(const std::string& p) override {
    calls.push_back("panel " + p);
    return {};
  }
  Status SendDNSServerType(const std::string& e) override {
    calls.push_back("engine " + e);
    return {};
  }
  Result<std::vector<std::string>> FetchSlaveIPs() override {
    calls.push_back("slaves");
    return slaveIPs;
  }
  // The same object while controllerZones is unchanged, as a controller
  // that answers 304 gives it.
  Result<controller::ControllerZones> FetchControllerZones(std::size_t knownZones) override {
    calls.push_back("zones");
    knownZoneCounts.push_back(knownZones);
    if (!controllerZones) return fail(controllerZones.error());
    if (!listed_ || *controllerZones != listedFrom_) {
      listedFrom_ = *controllerZones;
      listed_ = std::make_shared<const dns::ZoneList>(listedFrom_.begin(), listedFrom_.end());
    }
    return listed_;
  }
  Status SendZonesRemoval(const std::vector<std::string>& zones) override {
    calls.push_back("delete");
    removals.push_back(zones);
    if (failRemovals) return fail("delete failed");
    return {};
  }
  controller::UploadOutcome bulkInsert(const std::vector<std::string>& zones, const controller::OwnerMap* owners,
                                       support::Clock::TimePoint until,
                                       const controller::UploadProgress& progress) override {
    calls.push_back("bulk_insert");
    uploads.push_back(zones);
    uploadDeadlines.push_back(until);
    uploadOwners.push_back(owners ? *owners : controller::OwnerMap{});
    if (duringUpload) duringUpload();
    if (failUploads) return {.acknowledged = 0, .error = Error("upload failed")};
    const std::size_t taken = std::min(zones.size(), acknowledgeAtMost);
    for (std::size_t done = 0; done < taken;) {
      done += std::min(chunkSize, taken - done);
      if (clock) clock->advance(chunkTakes);
      progress(done);
    }
    return {.acknowledged = taken, .error = std::nullopt};
  }

 private:
  controller::ControllerZones listed_;
  std::vector<std::string> listedFrom_;
};

// An engine whose listing, completeness, edits and coverage the test sets;
// it records what the agent asked of it.
class FakeBackend : public dns::Engine {
 public:
  explicit FakeBackend(dns::EngineKind kind = dns::EngineKind::bind) : kind_(kind) {}
  std::vector<std::string> zones;
  bool complete = true;
  Status health;
  Status validation;
  int listings = 0;
  // EnsureSlaves answers these in order, then false.
  std::deque<bool> edits;
  std::deque<dns::CoverageLine> coverage;  // then an "OK" line that is logged on change
  // What CheckCoverage answers; by default one slave, not covered.
  dns::CoverageVerdict verdict{.slaves = {{.slave = "192.0.2.1"}}};
  // ReloadAfterEdit succeeds after this many tries; ReloadPending holds
  // from an edit until then.
  int reloadFailures = 0;
  bool pending = false;
  // What each listing is said to have read.
  std::shared_ptr<const support::WatchList> sources = std::make_shared<support::WatchList>();
  std::vector<std::string> calls;

  Status HealthCheck() override { return health; }
  bool LastListingComplete() override { return complete; }
  dns::ZoneList ListLocalZones() override {
    listings++;
    return dns::ZoneList(zones);
  }
  std::string Name() override { return std::string(dns::engineDisplayName(kind_)); }
  void Reload() override { calls.push_back("reload"); }

  dns::EngineKind Kind() const override { return kind_; }
  Status Validate() override { return validation; }
  bool EnsureSlaves(const dns::SlaveList&) override {
    calls.push_back("ensure");
    if (edits.empty()) return false;
    bool edited = edits.front();
    edits.pop_front();
    return edited;
  }
  void ReloadAfterEdit() override {
    calls.push_back("reload-after-edit");
    pending = reloadFailures > 0;
    if (reloadFailures > 0) reloadFailures--;
  }
  bool ReloadPending() const override { return pending; }
  Result<bool> RemoveManagedBlock() override { return false; }
  dns::CoverageVerdict CheckCoverage(const dns::SlaveList&, dns::CoverageLog& log) override {
    calls.push_back("coverage");
    if (coverage.empty()) {
      log.report({"coverage OK", dns::CoverageLogRule::onChange});
      return verdict;
    }
    dns::CoverageLine line = coverage.front();
    coverage.pop_front();
    log.report(line);
    return verdict;
  }
  std::shared_ptr<const support::WatchList> ListingSources() override { return sources; }
  dns::HealthReport Audit(const dns::SlaveList&) override {
    calls.push_back("audit");
    return {};
  }
  std::unique_ptr<dns::LocalServer> OpenLocalServer() override {
    localServersOpened++;
    return localServer ? localServer() : nullptr;
  }
  // What OpenLocalServer opens; none when empty.
  std::function<std::unique_ptr<dns::LocalServer>()> localServer;
  int localServersOpened = 0;

 private:
  dns::EngineKind kind_;
};

// The agent's engine manager over the given engine (or none), never
// re-probing: the test's engine stays the one it works through.
inline std::unique_ptr<backendManager> keptEngine(BackendPtr engine, const config::Config& cfg,
                                                  const support::System& system = {}) {
  auto engines = std::make_unique<backendManager>(std::move(engine), cfg, system);
  engines->detectFn = [](int, std::chrono::nanoseconds) { return std::optional<dns::EngineKind>(); };
  return engines;
}

}  // namespace vodarurer::agent::testing
