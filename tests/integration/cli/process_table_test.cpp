// The machine's own process table, as the program reads it through pgrep
// and /proc: this test program is found by its whole name, not by a part of
// it, and what the kernel tells of a process is read as it tells it.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

#include "dns/process_table.h"
#include "dns/server_process.h"
#include "support/runner.h"
#include "testutil/process.h"

TEST(ProcessTable, FindsThisTestProgramByItsWholeName) {
  const auto& runner = vodarurer::support::systemRunner();
  EXPECT_TRUE(vodarurer::dns::isProcessRunningExactly(runner, "test_integratio"))
      << "pgrep matches the first 15 characters of a name, as the kernel keeps it";
  EXPECT_FALSE(vodarurer::dns::isProcessRunningExactly(runner, "test_integrati"));
  const auto pids = vodarurer::dns::runningProcessIds(runner, "test_integratio");
  EXPECT_NE(std::find(pids.begin(), pids.end(), ::getpid()), pids.end());
}

namespace {

// A program started in the background, ended with the test.
struct Started {
  explicit Started(std::vector<std::string> argv) {
    argv[0] = vodarurer::support::lookPath(argv[0]).value();
    pid = vodarurer::testutil::startServer(argv, "/dev/null");
    // Until it runs the program it was started for: its own, not the one
    // that started it.
    for (int i = 0; i < 200 && pid > 0; i++) {
      if (vodarurer::support::systemFileSystem().resolve("/proc/" + std::to_string(pid) + "/exe").ends_with("/sleep")) {
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  ~Started() {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
  }
  int pid = -1;
};

}  // namespace

// What the kernel's own /proc tells of a process, judged as the real
// server's would be: root's sleep passes, another user's or one in a user
// namespace of its own does not.
TEST(ProcessTable, JudgesRealProcessesAsTheServerIsJudged) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to start processes of other users";
  const auto& files = vodarurer::support::systemFileSystem();
  const vodarurer::support::Account nobody{.name = "nobody", .uid = 65534, .gid = 65534, .groups = {65534}};

  Started root({"sleep", "60"});
  auto judged = vodarurer::dns::realServerProcess(files, root.pid, std::nullopt);
  ASSERT_TRUE(judged) << judged.error().message();
  EXPECT_EQ(judged->user.uid, 0u);
  EXPECT_EQ(judged->args, (std::vector<std::string>{vodarurer::support::lookPath("sleep").value(), "60"}));
  EXPECT_EQ(judged->root, "/");
  EXPECT_EQ(judged->workingDirectory, "/");
  EXPECT_EQ(judged->started, vodarurer::dns::processStartTime(files, root.pid));
  EXPECT_GT(judged->started, 0u);

  Started other({"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "sleep", "60"});
  judged = vodarurer::dns::realServerProcess(files, other.pid, std::nullopt);
  ASSERT_FALSE(judged);
  EXPECT_EQ(judged.error().message(), "it runs as uid 65534, not as root");
  judged = vodarurer::dns::realServerProcess(files, other.pid, nobody);
  ASSERT_TRUE(judged) << judged.error().message();
  EXPECT_EQ(judged->user, (vodarurer::support::Account{.name = "nobody", .uid = 65534, .gid = 65534, .groups = {65534}}));

  Started inItsOwn({"unshare", "--user", "sleep", "60"});
  judged = vodarurer::dns::realServerProcess(files, inItsOwn.pid, std::nullopt);
  ASSERT_FALSE(judged);
  EXPECT_EQ(judged.error().message(), "it runs in another user namespace");
}
