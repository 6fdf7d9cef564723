#pragma once

#include <functional>
#include <string>
#include <vector>

#include "dns/manage/service.h"

namespace vodarurer::dns::manage {

// set-soa on each zone in turn: one zone's failure does not stop the
// others, and the status names every zone that failed ("<n> of <total>
// zones failed:" and a line "<zone>: <error>" for each). The watch hears
// of each zone done.
SOAAllOutcome setSOAEach(const std::vector<std::string>& zones,
                         const std::function<SOAOutcome(const std::string& zone)>& setSOA,
                         const ProgressWatch& watch);

}  // namespace vodarurer::dns::manage
