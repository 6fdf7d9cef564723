#pragma once

#include <string>

#include "propagation/summary.h"

// The propagation check's families in the Prometheus text exposition
// format, for the metrics file beside the daemon's own (exposition.h).
namespace vodarurer::metrics {

// Nothing before the check's first round.
std::string renderPropagation(const propagation::Summary& summary);

}  // namespace vodarurer::metrics
