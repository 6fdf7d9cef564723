// A seeded handful of generated configurations on every run, judged against
// the live named (coverage_differential.h). A long run is
// build/tests/bind_differential --cases N [--first-seed S] [--workers W].
#include "coverage_differential.h"

#include <gtest/gtest.h>

#include <unistd.h>

using vodarurer::testutil::runCoverageDifferential;

TEST(BindCoverageDifferential, TheVerdictSaysWhatNamedDoesAndBystandersKeepTheirAccess) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root for a network of its own";
  const auto figures = runCoverageDifferential({.firstSeed = 1, .cases = 12, .workers = 4});
  for (const auto& finding : figures.findings) ADD_FAILURE() << finding;
  EXPECT_EQ(figures.cases, 12) << figures.summary();
  EXPECT_EQ(figures.lies, 0) << figures.summary();
  EXPECT_EQ(figures.falseAlarms, 0) << figures.summary();
  EXPECT_EQ(figures.bystandersChanged, 0) << figures.summary();
  EXPECT_EQ(figures.editsRefused, 0) << figures.summary();
  std::cout << figures.summary() << "\n";
}
