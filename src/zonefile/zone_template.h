#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "support/error.h"

namespace vodarurer::zonefile {

// A TTL below 1 means the default, 3600.
std::int64_t effectiveTTL(std::int64_t ttl);

// The name server's address as the administrator gave it, checked before
// anything is written: it goes into the zone file and the action log, where
// any other text could add records or lines. Empty when none is given (the
// zone file then names 127.0.0.1); otherwise the text without the blanks
// around it, which must be an IPv4 or IPv6 literal (no prefix length, no
// zone suffix).
Result<std::string> nameServerAddress(std::string_view nsIP);

// The nine-line zone file of a new zone: $TTL, the SOA record with a serial
// made of the UTC date and "01", the NS record and the name server's
// address (from nameServerAddress) in an A record, or an AAAA record for an
// IPv6 address.
std::string renderZoneFile(const std::string& zone, const std::string& nsIP, std::int64_t ttl,
                           std::chrono::system_clock::time_point now);

}  // namespace vodarurer::zonefile
