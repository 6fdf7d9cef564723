#pragma once

#include <optional>
#include <string>
#include <vector>

#include "support/file_system.h"

namespace vodarurer::dns::bind {

// Where named.conf usually lives, in the order they are tried: Red Hat's
// place first, Debian's second.
inline const std::vector<std::string> kNamedConfCandidates{"/etc/named.conf", "/etc/bind/named.conf"};

// The first candidate whose status can be read (whatever kind of file it
// is), or nothing.
// Whether the path is one of those places.
bool isNamedConfCandidate(const std::string& path);

std::optional<std::string> findNamedConf(const support::FileSystem& files,
                                         const std::vector<std::string>& candidates = kNamedConfCandidates);

}  // namespace vodarurer::dns::bind
