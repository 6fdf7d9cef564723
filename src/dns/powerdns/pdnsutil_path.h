#pragma once

#include <string>
#include <vector>

#include "support/system.h"

namespace vodarurer::dns::powerdns {

// Where pdnsutil usually lives, in the order they are tried.
inline const std::vector<std::string> kPdnsUtilCandidates{"/usr/bin/pdnsutil", "/bin/pdnsutil", "/sbin/pdnsutil",
                                                          "/usr/sbin/pdnsutil", "/usr/local/bin/pdnsutil"};

// The path of pdnsutil: the first candidate that exists, else what `which`
// finds, else /usr/bin/pdnsutil. Never fails.
std::string findPdnsUtil(const support::System& system);
std::string findPdnsUtilIn(const support::System& system, const std::vector<std::string>& candidates);

}  // namespace vodarurer::dns::powerdns
