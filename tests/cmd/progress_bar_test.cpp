#include "cmd/progress_bar.h"

#include <gtest/gtest.h>

#include <sstream>

#include "testutil/fake_clock.h"

using namespace vodarurer;
using namespace std::chrono_literals;

TEST(ProgressBar, NothingAtAllWhenNotATerminal) {
  std::ostringstream err;
  testutil::FakeClock clock;
  cmd::ProgressBar bar(err, false, clock);
  const auto watch = bar.watch("list");
  EXPECT_FALSE(watch.reading);
  EXPECT_FALSE(watch.zones);
  bar.count("check-soa", 1, 2);
  bar.reading(1, 10);
  bar.clear();
  EXPECT_EQ(err.str(), "");
}

// Redrawn at most ten times a second, a complete count at once; wiped once
// at the end.
TEST(ProgressBar, OnATerminalRedrawsOnOneLineAndWipesIt) {
  std::ostringstream err;
  testutil::FakeClock clock;
  {
    cmd::ProgressBar bar(err, true, clock);
    const auto watch = bar.watch("set-soa");
    watch.reading(3, 3 << 19);
    watch.zones(1, 10);  // too soon after the last line
    clock.advance(100ms);
    watch.zones(5, 10);
    watch.zones(10, 10);
    bar.clear();
    bar.clear();
  }
  EXPECT_EQ(err.str(),
            "\r\x1b[Kreading the configuration: 3 files, 1.5 MiB"
            "\r\x1b[Kset-soa [###############---------------]  5/10 zones"
            "\r\x1b[Kset-soa [##############################] 10/10 zones"
            "\r\x1b[K");
}
