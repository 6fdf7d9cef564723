#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dns/bind/config_reader.h"
#include "dns/bind/running_named.h"
#include "dns/engine.h"
#include "fileutil/guarded_edit.h"
#include "support/error.h"
#include "support/rooted_file_system.h"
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
  // file system later.
  Backend(std::string_view confPath, std::string_view activeView, const std::vector<std::string>& excludeZones,
          const support::System& system = {});

  std::string ConfPath;
  // The view the listing keeps: the configured one while the configuration
  // has it, else the one the selection falls back to.
  std::string ActiveView;
  std::vector<std::string> ExcludeZones;

  Status HealthCheck() override;
  bool LastListingComplete() override { return !listingIncomplete_; }
  ZoneList ListLocalZones() override;
  std::string Name() override { return "BIND"; }
  void Reload() override;

  EngineKind Kind() const override { return EngineKind::bind; }
  Status Validate() override;
  bool EnsureSlaves(const std::vector<std::string>& slaveIPs) override;
  void ReloadAfterEdit() override { Reload(); }
  CoverageLine CheckCoverage(const std::vector<std::string>& slaveIPs) override;
  std::shared_ptr<const support::WatchList> ListingSources() override { return sources_; }
  HealthReport Audit(const std::vector<std::string>& nodeIPs) override;
  std::unique_ptr<dns::LocalServer> OpenLocalServer() override;

  // Settles ActiveView from the views the configuration declares, logging
  // only what changed since the previous selection.
  ViewSelection EnsureViewSelection();
  DetectedViews detectViews();

 private:
  // Settles ActiveView from views already detected.
  ViewSelection selectView(const DetectedViews& detected);

  // Where the running named reads from, looked up again (and logged when it
  // changes) as a listing or an audit starts, unless the last look is only
  // seconds old; everything else reads with what the latest look found.
  void findServer();
  // The configuration as that named sees it, and named.conf's path in it.
  ServerView view() const;
  std::string confPathInView() const { return insideRoot(places_, ConfPath); }
  // The environment with the file system as that named sees it.
  support::System viewSystem() const;

  // The active_view setting, kept apart from the view chosen for one
  // listing: a configuration read half-rewritten, without its views, must
  // not make the daemon forget it.
  const std::string configuredView_;
  support::System system_;
  NamedPlaces places_;
  std::optional<support::Clock::TimePoint> placesFound_;
  std::unique_ptr<support::RootedFileSystem> rooted_;  // when named runs in a root of its own
  // What named-checkconf refused of the slave edit, so it is not tried again.
  fileutil::RejectedContents rejectedEdits_;
  std::string lastViewsSig_;
  std::string lastLoggedView_;
  bool lastHadViews_ = false;
  bool configuredViewRead_ = false;  // a listing met the configured view
  bool listingIncomplete_ = false;
  // The latest coverage verdict and what it was judged on: it stands while
  // the slaves and every file it read are the same, so that a steady tick
  // does not read every zone's settings again.
  struct CoverageVerdict {
    std::vector<std::string> slaves;
    std::string confPath;
    NamedPlaces places;
    WalkTrail trail;
    support::WallClock::TimePoint readAt;
    CoverageLine line;
  };
  std::optional<CoverageVerdict> lastCoverage_;
  std::shared_ptr<const support::WatchList> sources_ = std::make_shared<support::WatchList>();
};

std::unique_ptr<Backend> New(std::string_view confPath, std::string_view activeView,
                             const std::vector<std::string>& excludeZones, const support::System& system = {});

}  // namespace vodarurer::dns::bind
