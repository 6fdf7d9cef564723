/*
 * Checks the lock file that keeps a second instance from starting, and the reading of the kernel's
 * lock table that tells whether a given process holds it. Directories are tried in order, and the
 * first one where the lock file can be opened decides.
 */
#include "proclock/proclock.h"

#include <sys/stat.h>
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

  // A held lock ends the search although a fallback directory is given; moving on to it would let
  // two instances run side by side.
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
  // The lock file's name is a link here. Following it would write the pid over the victim's text,
  // so this directory is passed over for the next.
  ASSERT_EQ(::symlink(victim.c_str(), dir.file("run/vodarurer.lock").c_str()), 0);
  ::mkdir(dir.file("tmp").c_str(), 0755);
  auto lock = acquireIn("vodarurer", {dir.file("run"), dir.file("tmp")});
  ASSERT_TRUE(lock.has_value());
  EXPECT_EQ(lock->path(), dir.file("tmp/vodarurer.lock"));
  EXPECT_EQ(readAll(victim), "keep me");

  auto none = acquireIn("other", {dir.file("missing1"), dir.file("missing2")});
  ASSERT_FALSE(none.has_value());
  // With no usable directory the error names the last one tried.
  EXPECT_EQ(none.error().message(),
            "cannot create lock file: open " + dir.file("missing2/other.lock") + ": no such file or directory");
}

TEST(HeldBy, TheKernelsTableTellsWhoHoldsTheLock) {
  TempDir dir;
  const long self = ::getpid();
  auto lock = acquireIn("vodarurer", {dir.path()});
  ASSERT_TRUE(lock.has_value()) << lock.error().message();
  using vodarurer::proclock::heldIn;
  EXPECT_EQ(heldIn("vodarurer", self, {dir.file("none"), dir.path()}, "/proc/locks"), true);
  EXPECT_EQ(heldIn("vodarurer", self + 1, {dir.path()}, "/proc/locks"), false);
  EXPECT_EQ(heldIn("other", self, {dir.path()}, "/proc/locks"), false);
  // Without a table the answer is unknown, which is kept apart from "not held".
  EXPECT_EQ(heldIn("vodarurer", self, {dir.path()}, dir.file("no-table")), std::nullopt);
  lock->release();
  EXPECT_EQ(heldIn("vodarurer", self, {dir.path()}, "/proc/locks"), false);
}

TEST(HeldBy, OnlyAHeldExclusiveFlockCounts) {
  TempDir dir;
  dir.write("vodarurer.lock", "1\n", 0600);
  struct stat st {};
  ASSERT_EQ(::stat(dir.file("vodarurer.lock").c_str(), &st), 0);
  // The table names a file by device and inode. The inode is the real one and the device is made
  // up, so the match cannot depend on the device.
  const std::string inode = std::to_string(st.st_ino);
  // "->" marks a process that is waiting for the lock. The last two cases add a digit to the inode
  // and to the pid, so a comparison by prefix would wrongly match.
  struct Case {
    std::string line;
    bool held;
  } cases[] = {
      {"1: FLOCK  ADVISORY  WRITE 4242 00:19:" + inode + " 0 EOF", true},
      {"1: -> FLOCK  ADVISORY  WRITE 4242 00:19:" + inode + " 0 EOF", false},
      {"1: FLOCK  ADVISORY  READ 4242 00:19:" + inode + " 0 EOF", false},
      {"1: POSIX  ADVISORY  WRITE 4242 00:19:" + inode + " 0 EOF", false},
      {"1: FLOCK  ADVISORY  WRITE 4242 00:19:" + inode + "1 0 EOF", false},
      {"1: FLOCK  ADVISORY  WRITE 42420 00:19:" + inode + " 0 EOF", false},
  };
  for (const auto& c : cases) {
    // Another lock's line comes first, so the search must go on past it.
    const std::string table = dir.write("locks", "2: POSIX  ADVISORY  WRITE 1 00:19:7 0 EOF\n" + c.line + "\n", 0644);
    EXPECT_EQ(vodarurer::proclock::heldIn("vodarurer", 4242, {dir.path()}, table), c.held) << c.line;
  }
}
