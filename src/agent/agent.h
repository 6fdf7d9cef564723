#pragma once

#include <functional>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include <nlohmann/json.hpp>

#include "agent/backend_manager.h"
#include "config/config.h"
#include "controller/api.h"
#include "support/cancel.h"
#include "support/system.h"

namespace vodarurer::agent {

struct Metadata {
  std::string Version, BuildTime, Commit;
};

using ZoneSet = std::unordered_set<std::string>;

// The outcome of the start-up health check, as the agent logs it.
struct HealthSummary {
  bool healthy = true;
  std::string text;
};

// The daemon: every interval it lists the local zones, uploads new ones with
// their owners, reports removed and stale ones, holds removals while a listing
// is incomplete or too many zones vanish at once, keeps the slave addresses
// covered and writes the status file.
class Agent {
 public:
  Agent(std::shared_ptr<controller::API> client, BackendPtr backend, Metadata meta, config::Config cfg,
        const support::System& system = {});

  // Runs until the token is cancelled; a tick under way when that happens is
  // completed first.
  void Run(support::CancelToken& cancel);

  void tick(const std::string& panel);
  void syncAllZones(const std::string& panel);
  bool shouldHoldRemovals(std::size_t known, std::size_t removed);
  std::pair<std::vector<std::string>, ZoneSet> canonicalizeLocalZones(const std::vector<std::string>& listing);
  void trackSentZones(const std::vector<std::string>& zones);
  void untrackSentZones(const std::vector<std::string>& zones);
  std::vector<std::string> filterSentZones(const std::vector<std::string>& zones) const;
  void checkSlaveIPs(const std::vector<std::string>& slaveIPs);

  backendManager& manager() { return *backendMgr_; }
  const ZoneSet& previous() const { return previousZones_; }
  const ZoneSet& sent() const { return sentZones_; }

  // Replaceable collaborators; the defaults are the real ones.
  std::function<std::string()> detectPanel;
  std::function<controller::OwnerMap(const std::vector<std::string>&, const std::string&)> buildOwners;
  std::function<void(const std::string& name, const nlohmann::json& members)> writeStatus;
  // The start-up health check; without one no report is made.
  std::function<HealthSummary(const std::vector<std::string>& slaveIPs, const config::Config&)> runHealthCheck;

 private:
  std::string backendName() const;
  void logLocalZoneSample();

  const BackendPtr& backend() const { return backendMgr_->Active(); }

  config::Config cfg_;
  std::shared_ptr<controller::API> ctrl_;
  std::unique_ptr<backendManager> backendMgr_;
  Metadata meta_;
  ZoneSet previousZones_;
  ZoneSet sentZones_;
  std::string lastBindCheckLine_;
  int massRemovalStreak_ = 0;
  bool forceRecheck_ = false;
};

}  // namespace vodarurer::agent
