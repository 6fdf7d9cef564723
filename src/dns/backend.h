#pragma once

#include <string>
#include <vector>

#include "dns/zone_list.h"
#include "support/error.h"

namespace vodarurer::dns {

// One DNS engine as the agent sees it.
class Backend {
 public:
  virtual ~Backend() = default;

  // Whether the engine's configuration can be read and makes sense.
  virtual Status HealthCheck() = 0;
  // Whether the most recent listing read everything it should have; asked
  // right after a listing.
  virtual bool LastListingComplete() = 0;
  // The zone names the engine serves.
  virtual ZoneList ListLocalZones() = 0;
  // "BIND" or "PowerDNS".
  virtual std::string Name() = 0;
  // Asks the server to take up a changed configuration.
  virtual void Reload() = 0;
};

}  // namespace vodarurer::dns
