#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "dns/bind/config_reader.h"

// The serials BIND's zone files hold, for the zones the server could not
// be asked about. The files are those named reads: the first statement of
// each zone that names one, at the top level or in the view the listing
// keeps, a relative path taken from the directory named works in.
namespace vodarurer::dns::bind {

// Zones by canonical name. A zone without such a statement, whose file
// cannot be read or holds no SOA serial, is left out; so is every zone when
// named.conf cannot be read.
std::map<std::string, std::uint32_t> zoneFileSerials(const ServerView& view, const std::string& confPath,
                                                     std::string_view activeView,
                                                     const std::vector<std::string>& zones);

}  // namespace vodarurer::dns::bind
