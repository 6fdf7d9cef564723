#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "support/error.h"
#include "zonefile/soa_types.h"

namespace vodarurer::zonefile {

// What a set-soa request makes of a zone's timers, whichever store holds
// them: a zone file's text or a server's SOA record.
struct SOAPlan {
  // The timers after the change; Present as before it.
  SOAValues values{};
  // Both 0 when the serial is not bumped.
  std::int64_t oldSerial = 0;
  std::int64_t newSerial = 0;
  // Requested fields that are set, and those that cannot be because the
  // store does not hold them: refresh, retry, expire, minimum, then serial,
  // then ttl.
  std::vector<std::string> applied{};
  std::vector<std::string> skipped{};
};

// Sets each requested timer that the current values hold and bumps the
// serial (nextSerial). Requested values must fit what BIND takes: the TTL 0
// to 2147483647, the timers 0 to 4294967295; bumping without a serial fails
// with "unable to locate SOA serial".
Result<SOAPlan> planSOAChanges(const SOAValues& current, const SOAParams& params);

}  // namespace vodarurer::zonefile
