#include "netx/random.h"

#include <sys/random.h>

#include <chrono>
#include <cstring>
#include <mutex>
#include <random>

namespace vodarurer::netx {

namespace {

// Eight bytes from the kernel taken as a little-endian signed 64-bit seed;
// the steady clock in nanoseconds when the kernel cannot provide them.
std::uint64_t initialSeed() {
  unsigned char bytes[8];
  if (::getrandom(bytes, sizeof bytes, 0) == ssize_t(sizeof bytes)) {
    std::uint64_t seed = 0;
    for (int i = 7; i >= 0; i--) seed = (seed << 8) | bytes[i];
    return seed;
  }
  return std::uint64_t(std::chrono::duration_cast<std::chrono::nanoseconds>(
                           std::chrono::steady_clock::now().time_since_epoch())
                           .count());
}

struct Source {
  std::mutex mu;
  std::mt19937_64 engine{initialSeed()};
};

Source& source() {
  static Source s;
  return s;
}

template <class Int>
Int draw(Int n) {
  if (n <= 0) return 0;
  std::uniform_int_distribution<Int> dist(0, n - 1);
  Source& s = source();
  std::lock_guard lock(s.mu);
  return dist(s.engine);
}

}  // namespace

int seededIntn(int n) { return draw(n); }
std::int64_t seededInt63n(std::int64_t n) { return draw(n); }

}  // namespace vodarurer::netx
