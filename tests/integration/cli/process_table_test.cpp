// The machine's own process table, as the program reads it through pgrep:
// this test program is found by its whole name, not by a part of it.
#include <gtest/gtest.h>

#include <unistd.h>

#include "dns/process_table.h"
#include "support/runner.h"

TEST(ProcessTable, FindsThisTestProgramByItsWholeName) {
  const auto& runner = vodarurer::support::systemRunner();
  EXPECT_TRUE(vodarurer::dns::isProcessRunningExactly(runner, "test_integratio"))
      << "pgrep matches the first 15 characters of a name, as the kernel keeps it";
  EXPECT_FALSE(vodarurer::dns::isProcessRunningExactly(runner, "test_integrati"));
  const auto pids = vodarurer::dns::runningProcessIds(runner, "test_integratio");
  EXPECT_NE(std::find(pids.begin(), pids.end(), ::getpid()), pids.end());
}
