#pragma once

#include <string>

#include "dns/coverage_log.h"
#include "dns/coverage_verdict.h"
#include "dns/slave_list.h"

namespace vodarurer::dns::bind {

// The coverage verdict as the log tells it, one line for each thing to say:
// - every slave served: "[bind][check] named.conf OK (all slaves present)";
// - slaves the server-wide lists leave out: "[bind][check] named.conf
//   MISSING slaves: [a b]", in the order sent, repeats included;
// - every other reason, one line per slave: "[bind][check] named.conf NOT
//   COVERED (zone lists): slave 192.0.2.1 may not transfer a.test b.test
//   (+3 more)", the reason's detail after an em dash;
// - slaves served only by BIND's default: "[bind][check] slaves [a] may
//   transfer by BIND's default allow-transfer { any; } — so may every
//   other host".
// Said when it changed; a failed check is said every time.
CoverageLine bindCoverageLine(const CoverageVerdict& verdict, const SlaveList& slaves);

}  // namespace vodarurer::dns::bind
