/*
 * Checks that a lock file holding the process id admits one holder at a time, and that the given
 * directories are tried in order. A lock held by another ends the search with an error, while a
 * link or a missing directory only moves it on to the next candidate.
 */
#include "proclock/proclock.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include "testutil/tempdir.h"

using vodarurer::proclock::acquireIn;
using vodarurer::testutil::readAll;
using vodarurer::testutil::TempDir;

TEST(Acquire, SecondHolderIsRefusedAndThePidStays) {
  TempDir dir;
  auto first = acquireIn("vodarurer", {dir.path()});
  ASSERT_TRUE(first.has_value()) << first.error().message();
  std::string path = dir.file("vodarurer.lock");
  std::string pid = std::to_string(::getpid()) + "\n";
  EXPECT_EQ(readAll(path), pid);

  // Offering a second directory must not help: moving on from a held lock would let two instances
  // run, each with its own file.
  auto second = acquireIn("vodarurer", {dir.path(), dir.file("fallback")});
  ASSERT_FALSE(second.has_value());
  EXPECT_EQ(second.error().message(), "another instance is already running (lock held on " + path + ")");
  EXPECT_EQ(readAll(path), pid);

  first->release();
  EXPECT_TRUE(acquireIn("vodarurer", {dir.path()}).has_value());
}

TEST(Acquire, FallsBackPastALinkOrAMissingDirectory) {
  TempDir dir;
  std::string victim = dir.write("victim", "keep me");
  ::mkdir(dir.file("run").c_str(), 0755);
  ASSERT_EQ(::symlink(victim.c_str(), dir.file("run/vodarurer.lock").c_str()), 0);
  ::mkdir(dir.file("tmp").c_str(), 0755);
  auto lock = acquireIn("vodarurer", {dir.file("run"), dir.file("tmp")});
  ASSERT_TRUE(lock.has_value());
  EXPECT_EQ(lock->path(), dir.file("tmp/vodarurer.lock"));
  // Had the link been followed, the pid would have replaced this text.
  EXPECT_EQ(readAll(victim), "keep me");

  auto none = acquireIn("other", {dir.file("missing1"), dir.file("missing2")});
  ASSERT_FALSE(none.has_value());
  // When no directory works, the error is that of the last one tried.
  EXPECT_EQ(none.error().message(),
            "cannot create lock file: open " + dir.file("missing2/other.lock") + ": no such file or directory");
}
