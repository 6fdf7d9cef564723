#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/clock.h"
#include "support/error.h"
#include "panel/owner_map.h"
#include "support/name_list.h"

namespace vodarurer::controller {

using panel::OwnerMap;

// How far an upload got.
struct UploadOutcome {
  std::size_t acknowledged = 0;  // the first zones of the list, which the controller has taken
  std::optional<Error> error;    // why it stopped short, when it failed
};

// Told after each chunk of an upload how many zones, the first ones of the
// list, the controller has taken so far.
using UploadProgress = std::function<void(std::size_t acknowledged)>;

// The zone names the controller lists for this server, in its order.
using ControllerZones = std::shared_ptr<const support::NameList>;

// What the agent asks of the controller; the HTTPS Client implements it.
class API {
 public:
  virtual ~API() = default;
  virtual Result<std::string> SendLastSeenMsg() = 0;
  virtual Status SendVersion(const std::string& version) = 0;
  virtual Status SendPanelInfo(const std::string& panel) = 0;
  virtual Status SendDNSServerType(const std::string& engine) = 0;
  virtual Result<std::vector<std::string>> FetchSlaveIPs() = 0;
  // The names the controller lists, in the order it lists them.
  // A list that is unchanged (the controller says so, or sends it again
  // as it was) is the very object given before, so that the caller can keep
  // what it worked out from it.
  // knownZones: how many zones the caller knows of (listed, or sent); the
  // reply may grow with it.
  virtual Result<ControllerZones> FetchControllerZones(std::size_t knownZones) = 0;
  virtual Status SendZonesRemoval(const std::vector<std::string>& zones) = 0;
  // Uploads the zones with their owners (owners may be absent) in chunks,
  // starting no chunk that would not end by `until` (the first is always
  // sent): what is not acknowledged is the caller's to offer again.
  virtual UploadOutcome bulkInsert(const std::vector<std::string>& zones, const OwnerMap* owners,
                                   support::Clock::TimePoint until, const UploadProgress& progress) = 0;
};

}  // namespace vodarurer::controller
