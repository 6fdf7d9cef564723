#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "support/error.h"
#include "zonefile/soa_types.h"

namespace vodarurer::zonefile {

struct SOAChanges {
  std::string text;
  // Both 0 when the serial was not bumped.
  std::int64_t oldSerial = 0;
  std::int64_t newSerial = 0;
  // Requested fields that were set, and those that could not be because the
  // file does not hold them: refresh, retry, expire, minimum, then serial,
  // then ttl.
  std::vector<std::string> applied;
  std::vector<std::string> skipped;
};

// planSOAChanges on a zone file's text: sets the requested timers and bumps
// the serial, replacing only the characters of each value concerned; every
// other byte stays. A value already equal to the request is left as written
// (so 1h stays 1h when 3600 is asked for) but still counts as applied. The
// SOA timers are skipped when the text holds no SOA record, and the TTL when
// it has no $TTL directive (none is added). Errors are those of locateSOA
// and planSOAChanges; on any error nothing is changed.
Result<SOAChanges> applySOAChanges(std::string_view text, const SOAParams& params);

}  // namespace vodarurer::zonefile
