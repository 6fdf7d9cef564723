/*
 * Computes a capped, doubling delay and sleeps for it less a random part.
 */
#include "netx/backoff.h"

#include "netx/random.h"

namespace vodarurer::netx {

using namespace std::chrono_literals;

std::chrono::nanoseconds backoffCeiling(int attempt, std::chrono::nanoseconds base,
                                        std::chrono::nanoseconds cap) {
  if (base <= 0ns) base = 150ms;
  if (cap <= 0ns) cap = 3s;
  // Doubling stops at the cap, so a large attempt number cannot overflow.
  std::chrono::nanoseconds delay = base;
  for (int i = 0; i < attempt && delay < cap; i++) {
    // From 150ms with a cap of 3s: 300ms, 600ms, 1.2s, 2.4s, then 3s, as 2.4s is over half the
    // cap.
    delay = delay > cap / 2 ? cap : delay * 2;
  }
  return std::min(delay, cap);
}

void Backoff(int attempt, std::chrono::nanoseconds base, std::chrono::nanoseconds cap, const support::Clock& clock) {
  auto delay = backoffCeiling(attempt, base, cap);
  // A delay of 1s gives a 200ms window, of which at most half is taken off. The floor of 1 keeps
  // the window above zero for tiny delays.
  std::int64_t window = std::max<std::int64_t>(delay.count() / 5, 1);
  std::int64_t r = seededInt63n(window);
  clock.sleepFor(delay - std::chrono::nanoseconds(r / 2));
}

}  // namespace vodarurer::netx
