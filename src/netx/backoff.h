#pragma once

#include <chrono>

#include "support/clock.h"

namespace vodarurer::netx {

// base x 2^attempt, at most cap; a base of zero or less means 150ms and a
// cap of zero or less 3s.
std::chrono::nanoseconds backoffCeiling(int attempt, std::chrono::nanoseconds base,
                                        std::chrono::nanoseconds cap);

// Sleeps between 90% and 100% of backoffCeiling, the jitter drawn from the
// process-wide random source, so that agents restarted together do not retry
// in step.
void Backoff(int attempt, std::chrono::nanoseconds base, std::chrono::nanoseconds cap, const support::Clock& clock);

}  // namespace vodarurer::netx
