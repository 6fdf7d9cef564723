/*
 * Runs the file helpers against real temporary folders, because links, fifos, owners and
 * permission bits are what they have to get right. A write goes to a temporary file, may be
 * checked there, and then takes the destination's place; several tests list the folder afterwards,
 * so a leftover temporary file fails them as wrong content would. The remaining tests cover
 * changing owner and mode without following links, preparing a folder, clearing temporary files of
 * ended processes, and thinning out old backups.
 */
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>

#include "fileutil/atomic_write.h"
#include "fileutil/prune_backups.h"
#include "testutil/memory_files.h"
#include "testutil/tempdir.h"

using namespace vodarurer::fileutil;
using vodarurer::testutil::entriesOf;
using vodarurer::testutil::readAll;
using vodarurer::testutil::TempDir;

namespace {

// lstat reports on a link itself, not on its target. The mask keeps the setuid, setgid and sticky
// bits along with the permissions, so a stray one shows up in a comparison.
unsigned modeOf(const std::string& path) {
  struct stat st {};
  ::lstat(path.c_str(), &st);
  return st.st_mode & 07777;
}

}  // namespace

// Under umask 022 a file created with 0664 would end up as 0644, so the mode has to be set apart
// from creation. The second write shows that the new mode wins over that of the file replaced.
TEST(AtomicWrite, CreatesAndReplacesWithExactlyTheRequestedMode) {
  TempDir dir;
  ::umask(022);
  std::string path = dir.file("named.conf");
  ASSERT_TRUE(AtomicWrite(path, "first\n", 0664).has_value());
  EXPECT_EQ(readAll(path), "first\n");
  EXPECT_EQ(modeOf(path), 0664u);
  ASSERT_TRUE(AtomicWrite(path, "second\n", 0600).has_value());
  EXPECT_EQ(readAll(path), "second\n");
  EXPECT_EQ(modeOf(path), 0600u);
  EXPECT_EQ(entriesOf(dir.path()), std::vector<std::string>{"named.conf"});
}

TEST(AtomicWrite, RefusesASymbolicLinkAndLeavesNothingBehind) {
  TempDir dir;
  std::string target = dir.write("target", "original");
  // The link is tried with a target that exists and with one that does not; a check that followed
  // the link would take the second for a missing file.
  for (const std::string& pointsTo : {target, dir.file("dangling")}) {
    std::string link = dir.file("link");
    ::unlink(link.c_str());
    ASSERT_EQ(::symlink(pointsTo.c_str(), link.c_str()), 0);
    auto st = AtomicWrite(link, "evil", 0644);
    ASSERT_FALSE(st.has_value());
    EXPECT_EQ(st.error().message(), "destination path is a symlink: " + link);
    EXPECT_EQ(readAll(target), "original");
    EXPECT_EQ(entriesOf(dir.path()), (std::vector<std::string>{"link", "target"}));
  }
}

TEST(AtomicWrite, ACheckRejectionKeepsTheDestination) {
  TempDir dir;
  std::string path = dir.write("zone.db", "old");
  std::string seen;
  // The check is given the path of the temporary file, which already holds the new content while
  // the destination still holds the old. The false and zeros before it ask for no change of owner.
  auto st = AtomicWriteWith(path, "new", 0640, false, 0, 0, [&](const std::string& tmp) -> vodarurer::Status {
    seen = readAll(tmp);
    return vodarurer::fail("checker says no");
  });
  ASSERT_FALSE(st.has_value());
  EXPECT_EQ(st.error().message(), "checker says no");
  EXPECT_EQ(seen, "new");
  EXPECT_EQ(readAll(path), "old");
  EXPECT_EQ(entriesOf(dir.path()), std::vector<std::string>{"zone.db"});
}

TEST(AtomicWrite, MissingDirectoryFailsAtOnce) {
  TempDir dir;
  EXPECT_FALSE(AtomicWrite(dir.file("no/such/file"), "x", 0644).has_value());
  // The missing parents must not be created as a side effect.
  EXPECT_FALSE(std::filesystem::exists(dir.file("no")));
}

TEST(AtomicWrite, SetsTheOwnerWhenAsked) {
  // Giving a file to another user takes root's rights, so an ordinary run skips this test.
  if (::geteuid() != 0) GTEST_SKIP() << "needs root";
  TempDir dir;
  std::string path = dir.file("owned");
  ASSERT_TRUE(AtomicWriteWith(path, "x", 0640, true, 1000, 1001).has_value());
  struct stat st {};
  ::stat(path.c_str(), &st);
  EXPECT_EQ(st.st_uid, 1000u);
  EXPECT_EQ(st.st_gid, 1001u);
}

TEST(ChownChmodNoFollow, OnlyRegularFilesAndOnlyPermissionBits) {
  TempDir dir;
  std::string file = dir.write("f", "x", 0644);
  // Of 04755 just 0755 is applied: the setuid bit is dropped without an error.
  ASSERT_TRUE(ChownChmodNoFollow(file, false, 0, 0, true, 04755).has_value());
  EXPECT_EQ(modeOf(file), 0755u);

  std::string link = dir.file("l");
  ASSERT_EQ(::symlink(file.c_str(), link.c_str()), 0);
  EXPECT_FALSE(ChownChmodNoFollow(link, false, 0, 0, true, 0600).has_value());
  // The target's mode is read again because a chmod that followed the link would have changed it
  // to 0600.
  EXPECT_EQ(modeOf(file), 0755u);

  auto onDir = ChownChmodNoFollow(dir.path(), false, 0, 0, true, 0600);
  ASSERT_FALSE(onDir.has_value());
  EXPECT_EQ(onDir.error().message(), "refusing non-regular file: " + dir.path());

  std::string fifo = dir.file("fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
  EXPECT_EQ(ChownChmodNoFollow(fifo, false, 0, 0, true, 0600).error().message(), "refusing non-regular file: " + fifo);
}

TEST(EnforceDirOwnerMode, CreatesParentsAndRefusesLinks) {
  TempDir dir;
  std::string nested = dir.file("a/b/c");
  // Neither a nor a/b exists yet. The owner asked for is the one running the test, so no root is
  // needed.
  ASSERT_TRUE(EnforceDirOwnerMode(nested, ::geteuid(), ::getegid(), 0750).has_value());
  EXPECT_EQ(modeOf(nested), 0750u);

  std::string real = dir.file("real");
  std::filesystem::create_directory(real);
  ::chmod(real.c_str(), 0700);
  std::string link = dir.file("linkdir");
  ASSERT_EQ(::symlink(real.c_str(), link.c_str()), 0);
  auto st = EnforceDirOwnerMode(link, ::geteuid(), ::getegid(), 0755);
  ASSERT_FALSE(st.has_value());
  EXPECT_EQ(st.error().message(), "destination directory is a symlink: " + link);
  EXPECT_EQ(modeOf(real), 0700u);
}

TEST(RemoveStaleTemps, TakesOnlyTheFilesOfProcessesThatNoLongerRun) {
  const pid_t gone = ::fork();
  if (gone == 0) ::_exit(0);
  // Until it is waited for, an ended child remains as a zombie and its id still counts as in use.
  ASSERT_EQ(::waitpid(gone, nullptr, 0), gone);
  auto temp = [](pid_t pid, int n) { return ".vodarurer-" + std::to_string(pid) + "-" + std::to_string(n) + ".tmp"; };
  // The link temp(gone, 5) stays although its process is gone, since just regular files are
  // removed. Sorted, because the folder listing it is compared with is in order.
  std::vector<std::string> kept = {".tmp-123", temp(gone, 5), temp(::getpid(), 2), temp(1, 3), ".vodarurer-x-4.tmp"};
  std::sort(kept.begin(), kept.end());
  // Directly, and through the file system a caller is given.
  const std::function<void(const std::string&)> removers[] = {
      [](const std::string& d) { RemoveStaleTemps(d); },
      [](const std::string& d) { vodarurer::support::systemFileSystem().removeStaleTemps(d); },
  };
  for (const auto& remove : removers) {
    TempDir dir;
    dir.write(temp(gone, 1), "left by a killed write");
    dir.write(temp(::getpid(), 2), "this process's own");
    dir.write(temp(1, 3), "a process that runs");
    dir.write(".vodarurer-x-4.tmp", "not a name of ours");
    dir.write(".tmp-123", "another program's");
    std::filesystem::create_symlink(dir.file(".tmp-123"), dir.file(temp(gone, 5)));
    remove(dir.path());
    EXPECT_EQ(entriesOf(dir.path()), kept);
  }
}

TEST(MakeRoomForBackup, LeavesTheNewestAndRoomForTheOneToBeWritten) {
  TempDir dir;
  for (int day = 1; day <= 7; day++) dir.write("named.conf.2026010" + std::to_string(day) + "-120000.bak", "");
  dir.write("named.conf", "");
  const auto folder = vodarurer::support::systemFileSystem().openFolder(dir.path()).value();
  // Days 1 to 3 go and days 4 to 7 stay, so the backup of day 8 will make five.
  MakeRoomForBackup(*folder, "named.conf.*.bak", "named.conf.20260108-120000.bak");
  EXPECT_EQ(entriesOf(dir.path()), (std::vector<std::string>{"named.conf", "named.conf.20260104-120000.bak",
                                                            "named.conf.20260105-120000.bak",
                                                            "named.conf.20260106-120000.bak",
                                                            "named.conf.20260107-120000.bak"}));
  // A backup of the same second is rewritten in place: nothing more goes.
  MakeRoomForBackup(*folder, "named.conf.*.bak", "named.conf.20260107-120000.bak");
  EXPECT_EQ(entriesOf(dir.path()).size(), 5u);
  // Even with 0 to keep, the newest backup, day 7, is left.
  MakeRoomForBackup(*folder, "named.conf.*.bak", "named.conf.20260108-120000.bak", 0);
  EXPECT_EQ(entriesOf(dir.path()), (std::vector<std::string>{"named.conf", "named.conf.20260107-120000.bak"}));
  MakeRoomForBackup(*folder, "named.conf.[.bak", "x", 0);  // malformed: nothing happens
  EXPECT_EQ(entriesOf(dir.path()).size(), 2u);
}
