/*
 * Checks the retry delay in two steps: the ceiling worked out for an attempt number, and the sleep
 * Backoff then draws just below it. The sleeps land on a fake clock that records them, so the
 * tests do not wait.
 */
#include "netx/backoff.h"

#include <gtest/gtest.h>

#include <vector>

#include "testutil/fake_clock.h"

using namespace std::chrono_literals;
using vodarurer::netx::Backoff;
using vodarurer::netx::backoffCeiling;

namespace {

// Records the sleeps instead of taking them.
class BackoffTest : public ::testing::Test {
 protected:
  vodarurer::testutil::FakeClock clock;
};

}  // namespace

TEST_F(BackoffTest, SleepsBetweenNinetyAndAHundredPercentOfTheDoubledDelay) {
  // The ceiling is base times two to the attempt, up to cap: 150ms x 4 = 600ms for attempt 2. A
  // base or cap of zero or less gives way to 150ms and 3s.
  struct Case {
    int attempt;
    std::chrono::nanoseconds base, cap, ceiling;
  } cases[] = {
      {0, 0ns, 0ns, 150ms},       {1, 150ms, 3s, 300ms},     {2, 150ms, 3s, 600ms},
      {3, 150ms, 3s, 1200ms},     {4, 150ms, 3s, 2400ms},    {5, 150ms, 3s, 3s},
      {10, 0ns, 0ns, 3s},         {200, 150ms, 3s, 3s},      {2, -1s, -1s, 600ms},
      {3, 1ns, 1h, 8ns},          {70, 1ns, 5s, 5s},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(backoffCeiling(c.attempt, c.base, c.cap), c.ceiling) << "attempt " << c.attempt;
    for (int draw = 0; draw < 50; draw++) {
      clock.clearSleeps();
      Backoff(c.attempt, c.base, c.cap, clock);
      ASSERT_EQ(clock.sleeps().size(), 1u);
      EXPECT_LE(clock.sleeps()[0], c.ceiling) << "attempt " << c.attempt;
      // The division is in whole nanoseconds: for the 8ns ceiling 8 / 10 is 0, so that sleep must
      // be exactly 8ns.
      EXPECT_GE(clock.sleeps()[0], c.ceiling - c.ceiling / 10) << "attempt " << c.attempt;
    }
  }
}

TEST_F(BackoffTest, TheJitterVaries) {
  for (int i = 0; i < 20; i++) Backoff(10, 0ns, 0ns, clock);
  auto slept = clock.sleeps();
  std::sort(slept.begin(), slept.end());
  EXPECT_LT(slept.front(), slept.back());
}
