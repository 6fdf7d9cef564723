#pragma once

#include <deque>
#include <set>
#include <string>
#include <vector>

#include "controller/api.h"
#include "dns/backend.h"

namespace vodarurer::agent::testing {

// A controller that answers from scripted values and records every call.
class FakeController : public controller::API {
 public:
  // Heartbeat answers, consumed in order; "" once they run out. An answer
  // starting with "!" is a failure.
  std::deque<std::string> heartbeats;
  Result<std::vector<std::string>> slaveIPs = std::vector<std::string>{};
  Result<std::set<std::string>> controllerZones = std::set<std::string>{};
  bool failUploads = false;
  bool failRemovals = false;

  std::vector<std::vector<std::string>> uploads;
  std::vector<controller::OwnerMap> uploadOwners;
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
  Result<std::set<std::string>> FetchControllerZones(std::size_t knownZones) override {
    calls.push_back("zones");
    knownZoneCounts.push_back(knownZones);
    return controllerZones;
  }
  Status SendZonesRemoval(const std::vector<std::string>& zones) override {
    calls.push_back("delete");
    removals.push_back(zones);
    if (failRemovals) return fail("delete failed");
    return {};
  }
  Status bulkInsert(const std::vector<std::string>& zones, const controller::OwnerMap* owners) override {
    calls.push_back("bulk_insert");
    uploads.push_back(zones);
    uploadOwners.push_back(owners ? *owners : controller::OwnerMap{});
    if (failUploads) return fail("upload failed");
    return {};
  }
};

// A backend whose listing and completeness the test sets.
class FakeBackend : public dns::Backend {
 public:
  explicit FakeBackend(std::string name = "BIND") : name_(std::move(name)) {}
  std::vector<std::string> zones;
  bool complete = true;
  Status health;
  int listings = 0;

  Status HealthCheck() override { return health; }
  bool LastListingComplete() override { return complete; }
  std::vector<std::string> ListLocalZones() override {
    listings++;
    return zones;
  }
  std::string Name() override { return name_; }
  void Reload() override {}

 private:
  std::string name_;
};

}  // namespace vodarurer::agent::testing
