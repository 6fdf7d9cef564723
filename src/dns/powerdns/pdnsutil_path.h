#pragma once

#include <string>
#include <vector>

#include "support/runner.h"

namespace vodarurer::dns::powerdns {

// Where pdnsutil usually lives, in the order they are tried.
inline const std::vector<std::string> kPdnsUtilCandidates{"/usr/bin/pdnsutil", "/bin/pdnsutil", "/sbin/pdnsutil",
                                                          "/usr/sbin/pdnsutil", "/usr/local/bin/pdnsutil"};

// The path of pdnsutil: the first candidate that exists, else what `which`
// finds, else /usr/bin/pdnsutil. Never fails.
std::string findPdnsUtil(const support::ProcessRunner& runner);
std::string findPdnsUtilIn(const support::ProcessRunner& runner, const std::vector<std::string>& candidates);

}  // namespace vodarurer::dns::powerdns
