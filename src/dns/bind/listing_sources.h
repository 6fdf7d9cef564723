#pragma once

#include "dns/bind/include_walker.h"
#include "dns/bind/named_server.h"
#include "support/watch_list.h"

namespace vodarurer::dns::bind {

// What a listing's walk read, by the paths of this machine (a named in a
// root of its own names them inside it): every file by the path it was read
// by and, when that is a symbolic link, by the file it leads to; every
// pattern; every missing target.
support::WatchList listingSources(const WalkTrail& trail, const NamedServer& named);

}  // namespace vodarurer::dns::bind
