#include "netx/backoff.h"

#include <gtest/gtest.h>

#include <vector>

using namespace std::chrono_literals;
using vodarurer::netx::Backoff;
using vodarurer::netx::backoffCeiling;
using vodarurer::netx::sleepFor;

namespace {

// Records the sleeps instead of taking them.
class BackoffTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = sleepFor;
    sleepFor = [this](std::chrono::nanoseconds d) { slept_.push_back(d); };
  }
  void TearDown() override { sleepFor = saved_; }

  std::vector<std::chrono::nanoseconds> slept_;

 private:
  vodarurer::netx::SleepFunc saved_;
};

}  // namespace

TEST_F(BackoffTest, SleepsBetweenNinetyAndAHundredPercentOfTheDoubledDelay) {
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
      slept_.clear();
      Backoff(c.attempt, c.base, c.cap);
      ASSERT_EQ(slept_.size(), 1u);
      EXPECT_LE(slept_[0], c.ceiling) << "attempt " << c.attempt;
      EXPECT_GE(slept_[0], c.ceiling - c.ceiling / 10) << "attempt " << c.attempt;
    }
  }
}

TEST_F(BackoffTest, TheJitterVaries) {
  for (int i = 0; i < 20; i++) Backoff(10, 0ns, 0ns);
  std::sort(slept_.begin(), slept_.end());
  EXPECT_LT(slept_.front(), slept_.back());
}
