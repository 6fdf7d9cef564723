#pragma once

#include <string>
#include <vector>

#include "dns/coverage_verdict.h"
#include "dns/slave_list.h"

namespace vodarurer::testutil {

// The coverage verdict on the named.conf at the path (the machine's own
// files), for the zones of the view (every zone when empty), without
// server facts: what the engine would say.
dns::CoverageVerdict bindVerdict(const std::string& confPath, const dns::SlaveList& slaves,
                                 const std::string& view = "");

// Whether it serves each distinct slave, in order.
std::vector<bool> bindServed(const std::string& confPath, const dns::SlaveList& slaves, const std::string& view = "");

}  // namespace vodarurer::testutil
