#include "support/exec.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cerrno>

#include "testutil/tempdir.h"

using namespace std::chrono_literals;
using vodarurer::support::Capture;
using vodarurer::support::lookPath;
using vodarurer::support::runCommand;

TEST(RunCommand, CollectsBothStreamsAndTheExitStatus) {
  auto r = runCommand("sh", {"-c", "echo out; echo err >&2; exit 3"});
  // A non-zero status counts as an error although the program did start.
  ASSERT_TRUE(r.error.has_value());
  EXPECT_EQ(r.error->message(), "exit status 3");
  EXPECT_EQ(r.output, "out\nerr\n");
  EXPECT_TRUE(r.started);

  auto ok = runCommand("sh", {"-c", "echo out; echo err >&2"}, {.capture = Capture::stdoutOnly});
  EXPECT_TRUE(ok.ok());
  EXPECT_EQ(ok.output, "out\n");

  // Apart, each stream whole, however much the program writes to either:
  // neither pipe may fill up while the other is read.
  auto apart = runCommand("sh", {"-c", "head -c 200000 /dev/zero | tr '\\0' e >&2; echo out; echo err >&2; exit 1"},
                          {.deadline = 20s, .capture = Capture::separate});
  EXPECT_EQ(apart.output, "out\n");
  // 200000 bytes are more than a Linux pipe holds by default, so reading the streams one after the
  // other would block here until the deadline.
  EXPECT_EQ(apart.errors, std::string(200000, 'e') + "err\n");
  EXPECT_FALSE(apart.timedOut);
}

TEST(RunCommand, KillsTheProgramAtTheDeadline) {
  auto start = std::chrono::steady_clock::now();
  // The background child keeps the output pipe open; the group kill ends it too.
  auto r = runCommand("sh", {"-c", "sleep 30 & sleep 30"}, {.deadline = 200ms});
  EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
  EXPECT_TRUE(r.timedOut);
  ASSERT_TRUE(r.error.has_value());
  EXPECT_EQ(r.error->message(), "signal: killed");
  EXPECT_TRUE(r.error->is(ETIMEDOUT));

  // A program that closes its output early is still bounded while it runs on.
  start = std::chrono::steady_clock::now();
  auto closed = runCommand("sh", {"-c", "echo early; exec >&- 2>&-; sleep 30"}, {.deadline = 200ms});
  EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
  EXPECT_EQ(closed.output, "early\n");
  EXPECT_TRUE(closed.timedOut);
  ASSERT_TRUE(closed.error.has_value());
  EXPECT_EQ(closed.error->message(), "signal: killed");
  EXPECT_TRUE(closed.error->is(ETIMEDOUT));
}

TEST(RunCommand, MissingProgramIsReportedNotStarted) {
  auto r = runCommand("vodarurer-no-such-program", {});
  ASSERT_TRUE(r.error.has_value());
  EXPECT_FALSE(r.started);
  EXPECT_EQ(r.error->message(), "exec: \"vodarurer-no-such-program\": executable file not found in $PATH");
}

TEST(LookPath, RequiresAnExecutableRegularFile) {
  vodarurer::testutil::TempDir dir;
  std::string script = dir.write("tool", "#!/bin/sh\n", 0755);
  std::string plain = dir.write("data", "", 0644);
  EXPECT_EQ(lookPath(script).value(), script);
  EXPECT_FALSE(lookPath(plain).has_value());
  // A directory has execute bits as well, so the mode alone would not be enough to refuse it.
  EXPECT_FALSE(lookPath(dir.path()).has_value());
  EXPECT_TRUE(lookPath("sh").has_value());
}

// A program run as another account has that account's user and groups, no
// capability but the one asked for, and no way to gain more on exec; the
// deadline still reaches it. Given as ids, root's keeps user 0 and loses
// its capabilities all the same. Only root can hand its programs to
// another user.
TEST(RunCommand, RunsAsTheAccountWithNoMoreRights) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root";
  using vodarurer::support::Account;
  using vodarurer::support::RunAs;
  const std::string report =
      "id -u; id -g; grep -E '^(CapEff|CapPrm|NoNewPrivs):' /proc/self/status | tr -s '\\t' ' '";
  const std::string none = "CapPrm: 0000000000000000\nCapEff: 0000000000000000\nNoNewPrivs: 1\n";
  const std::string chrootOnly = "CapPrm: 0000000000040000\nCapEff: 0000000000040000\nNoNewPrivs: 1\n";
  const Account root{.name = "root", .uid = 0, .gid = 0, .groups = {0}};
  struct Case {
    RunAs as;
    std::string output;
  };
  const Case cases[] = {
      {{.accounts = {"nobody"}}, "65534\n65534\n" + none},
      {{.accounts = {"vodarurer-no-such-user", "nobody"}, .mayChangeRoot = true}, "65534\n65534\n" + chrootOnly},
      {{.accounts = {"root"}, .account = Account{.name = "x", .uid = 65534, .gid = 65534, .groups = {65534, 4}}},
       "65534\n65534\n" + none},
      {{.account = root}, "0\n0\n" + none},
      {{.account = root, .mayChangeRoot = true}, "0\n0\n" + chrootOnly},
  };
  for (const auto& c : cases) {
    auto run = runCommand("sh", {"-c", report}, {.runAs = c.as});
    ASSERT_TRUE(run.ok()) << run.output;
    EXPECT_EQ(run.output, c.output);
  }
  auto groups = runCommand("id", {"-G"}, {.runAs = cases[2].as});
  EXPECT_EQ(groups.output, "65534 4\n");

  auto missing = runCommand("sh", {"-c", "true"}, {.runAs = vodarurer::support::RunAs{.accounts = {"vodarurer-x"}}});
  ASSERT_TRUE(missing.error.has_value());
  EXPECT_FALSE(missing.started);
  EXPECT_EQ(missing.error->message(), "run " + lookPath("sh").value() + " as vodarurer-x: no such account in /etc/passwd");

  const auto start = std::chrono::steady_clock::now();
  auto slow = runCommand("sh", {"-c", "sleep 30 & sleep 30"},
                         {.deadline = 200ms, .runAs = vodarurer::support::RunAs{.accounts = {"nobody"}}});
  EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
  EXPECT_TRUE(slow.timedOut);
}
