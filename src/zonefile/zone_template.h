#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace vodarurer::zonefile {

// A TTL below 1 means the default, 3600.
std::int64_t effectiveTTL(std::int64_t ttl);

// The nine-line zone file of a new zone: $TTL, the SOA record with a serial
// made of the UTC date and "01", the NS record and the name server's
// address (127.0.0.1 when the given one is blank; written as given
// otherwise, named-checkzone judges it).
std::string renderZoneFile(const std::string& zone, const std::string& nsIP, std::int64_t ttl,
                           std::chrono::system_clock::time_point now);

}  // namespace vodarurer::zonefile
