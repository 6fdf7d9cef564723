#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "dns/bind/config_reader.h"
#include "dns/bind/coverage.h"
#include "dns/bind/named_server.h"
#include "dns/bind/slave_config.h"
#include "dns/engine.h"
#include "fileutil/guarded_edit.h"
#include "support/error.h"
#include "support/system.h"

// The engine for a server that runs BIND: lists the zones declared in
// named.conf and everything it includes, keeps to one view when the
// configuration has views, checks that the configuration can be read, keeps
// the transfer and notify options covering the slaves, and reloads the
// server.
namespace vodarurer::dns::bind {

// What the view detection found.
struct DetectedViews {
  std::vector<std::string> names;  // in order of first appearance, each once
  bool bracesBalanced = true;
};

// The view the listing keeps, and whether the configuration has views.
struct ViewSelection {
  std::string view;
  bool hasViews = false;
};

class Backend : public dns::Engine {
 public:
  // Paths and view are trimmed; the exclusions are merged with the built-in
  // ones. Reads no file; the configuration is read through the system's
  // file system later, as the running named sees it.
  Backend(std::string_view confPath, std::string_view activeView, const std::vector<std::string>& excludeZones,
          const support::System& system = {});
  // Reads where `named` found the server reads, through its files.
  Backend(const NamedServer& named, std::string_view activeView, const std::vector<std::string>& excludeZones);

  // The view the listing keeps: the configured one while the configuration
  // has it, else the one the selection falls back to.
  std::string ActiveView;
  std::vector<std::string> ExcludeZones;

  Status HealthCheck() override;
  bool LastListingComplete() override { return !listingIncomplete_; }
  ZoneList ListLocalZones() override;
  void Reload() override;

  EngineKind Kind() const override { return EngineKind::bind; }
  Status Validate() override;
  bool EnsureSlaves(const SlaveList& slaves) override;
  void ReloadAfterEdit() override;
  bool ReloadPending() const override { return running_.has_value(); }
  Result<bool> RemoveManagedBlock() override;
  CoverageVerdict CheckCoverage(const SlaveList& slaves, CoverageLog& log) override;
  std::shared_ptr<const support::WatchList> ListingSources() override { return sources_; }
  HealthReport Audit(const SlaveList& nodes) override;
  std::unique_ptr<dns::LocalServer> OpenLocalServer() override;

  // Settles ActiveView from the views the configuration declares, logging
  // only what changed since the previous selection (a look of its own,
  // taken as settled).
  ViewSelection EnsureViewSelection();
  DetectedViews detectViews();

 private:
  // What a reading of the configuration was.
  struct ReadingState {
    // Whether its files stood still (support/quiet_reading.h); asked only
    // when the view would change.
    std::function<bool()> quiet;
    bool complete = true;  // it read everything
  };
  // Settles ActiveView from views already detected; false when the view
  // before is kept, the reading not being settled and the fallback
  // choosing another.
  bool selectView(const DetectedViews& detected, const ReadingState& reading);
  // Logs the choice, only what changed since the one logged before.
  void logSelection(const DetectedViews& detected, const ViewSelection& chosen);

  // What the slave work reads of the configuration, as the latest look at
  // the server found it: the reading before, while the trail of what it
  // read holds, else a new one. The edit and the coverage check of a tick
  // thus go by one reading, and a steady tick reads nothing again.
  const Result<SlaveConfig>& slaveConfig();
  // Lets the slaves in through Plesk's transfer restrictions where Plesk's
  // ACL decides (and takes dropped ones out); what the managed block is to
  // record as added there. Nothing when Plesk has no say.
  std::optional<std::set<std::string>> servePleskAcl(const SlaveList& slaves);
  void tellWokenTargets(const AccessSettings& before, const SlaveList& slaves, const std::string& path);
  // What named does for the slaves, by the configuration it runs.
  CoverageVerdict judgeSlaves(const SlaveList& slaves);
  // The zones the listing keeps, as it would list them now.
  UploadedZones uploadedZones() const;
  // Where the local named listens, for the propagation check: the reading
  // before while the latest listing read the same files alike.
  std::vector<dns::ServerAddress> listenAddresses();
  ServerFacts serverFacts() const;

  // The active_view setting, kept apart from the view chosen for one
  // listing: a configuration read half-rewritten, without its views, must
  // not make the daemon forget it.
  const std::string configuredView_;
  support::System system_;
  // Where the running named reads from, looked up again as a listing or an
  // audit starts; everything else reads with what the latest look found.
  NamedServer named_;
  // What named-checkconf refused of the slave edit, so it is not tried again.
  fileutil::RejectedContents rejectedEdits_;
  std::string lastViewsSig_;
  std::string lastLoggedView_;
  bool lastHadViews_ = false;
  bool configuredViewRead_ = false;  // a listing met the configured view
  bool viewSettled_ = false;         // a settled reading chose the view
  bool viewKeptLogged_ = false;
  bool listingIncomplete_ = false;
  // The latest reading for the slave work and what it was read from.
  struct SlaveReading {
    std::string confPath;
    NamedPlaces places;
    support::WallClock::TimePoint readAt;
    Result<SlaveConfig> config;
    std::uint64_t number = 0;  // counts the readings
  };
  std::optional<SlaveReading> slaveReading_;
  // The latest coverage verdict and what it was judged on: it stands while
  // the slaves, the reading and the reload's state are the same.
  struct KeptVerdict {
    std::vector<std::string> slaves;
    std::uint64_t reading = 0;
    bool reloadPending = false;
    std::string view;
    CoverageVerdict verdict;
  };
  std::optional<KeptVerdict> lastCoverage_;
  // The slaves and the reading on which the edit last found nothing to do.
  struct NothingToDo {
    std::vector<std::string> slaves;
    std::uint64_t reading = 0;
  };
  std::optional<NothingToDo> nothingToDo_;
  // Set where the edit found nothing to do on a reading it had just seen
  // standing: the coverage verdict that follows it goes by that reading,
  // without a second look at every file. Any other use of the reading, and
  // a listing, end it.
  bool verdictFollowsEdit_ = false;
  // Where a reading was taken from.
  struct ReadFrom {
    std::string confPath;
    NamedPlaces places;
    bool operator==(const ReadFrom&) const = default;
  };
  // What the latest listing's walk read, as trailDigest tells it.
  struct ListedTrail {
    ReadFrom from;
    std::uint64_t trail = 0;
  };
  std::optional<ListedTrail> listed_;
  // Where named listens, as last read, while every file of that reading
  // had settled.
  struct ListenReading {
    ReadFrom from;
    std::uint64_t trail = 0;
    std::vector<dns::ServerAddress> addresses;
  };
  std::optional<ListenReading> listenReading_;
  bool pleskFailed_ = false;  // Plesk's command failed on this tick
  // While a reload after an edit has not succeeded: the configuration named
  // still runs (its settings as read before the edit).
  std::optional<AccessSettings> running_;
  std::shared_ptr<const support::WatchList> sources_ = std::make_shared<support::WatchList>();
};

std::unique_ptr<Backend> New(std::string_view confPath, std::string_view activeView,
                             const std::vector<std::string>& excludeZones, const support::System& system = {});

}  // namespace vodarurer::dns::bind
