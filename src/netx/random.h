#pragma once

#include <cstdint>

// The process-wide pseudo-random source behind back-off jitter and the
// fallback resolver's choice of name server. One generator for the whole
// process, seeded from the kernel's random source, each draw under one lock.
namespace vodarurer::netx {

// Uniform in [0, n) for n > 0; 0 when n is not positive.
int seededIntn(int n);
std::int64_t seededInt63n(std::int64_t n);

}  // namespace vodarurer::netx
