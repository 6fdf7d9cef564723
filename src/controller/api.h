#pragma once

#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "support/error.h"

namespace vodarurer::controller {

// Zone, exactly as listed -> owner ("N/A" when unknown).
using OwnerMap = std::unordered_map<std::string, std::string>;

// What the agent asks of the controller; the HTTPS Client implements it.
class API {
 public:
  virtual ~API() = default;
  virtual Result<std::string> SendLastSeenMsg() = 0;
  virtual Status SendVersion(const std::string& version) = 0;
  virtual Status SendPanelInfo(const std::string& panel) = 0;
  virtual Status SendDNSServerType(const std::string& engine) = 0;
  virtual Result<std::vector<std::string>> FetchSlaveIPs() = 0;
  virtual Result<std::set<std::string>> FetchControllerZones() = 0;
  virtual Status SendZonesRemoval(const std::vector<std::string>& zones) = 0;
  virtual Status bulkInsert(const std::vector<std::string>& zones, const OwnerMap* owners) = 0;
};

}  // namespace vodarurer::controller
