#include "support/exec.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "testutil/tempdir.h"

using namespace std::chrono_literals;
using vodarurer::support::Capture;
using vodarurer::support::lookPath;
using vodarurer::support::runCommand;

TEST(RunCommand, CollectsBothStreamsAndTheExitStatus) {
  auto r = runCommand("sh", {"-c", "echo out; echo err >&2; exit 3"});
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
  EXPECT_FALSE(lookPath(dir.path()).has_value());
  EXPECT_TRUE(lookPath("sh").has_value());
}
