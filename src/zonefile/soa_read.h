#pragma once

#include <string_view>

#include "support/error.h"
#include "zonefile/soa_locate.h"
#include "zonefile/soa_types.h"

namespace vodarurer::zonefile {

// The timers of a zone file's text: $TTL from the first $TTL directive, the
// five SOA numbers from the first SOA record, each named in Present when
// found. Zone and File are left for the caller. A text without an SOA record
// is refused unless it has an $INCLUDE directive (the record may be in the
// included file, which is not read); then only $TTL can be present. Other
// errors are those of locateSOA.
Result<SOAValues> parseSOAValues(std::string_view text);

// The values a located layout holds, each named in Present.
SOAValues soaValuesOf(const SOALayout& layout);

}  // namespace vodarurer::zonefile
