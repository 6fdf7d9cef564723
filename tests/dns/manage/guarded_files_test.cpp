/*
 * Runs the guarded file operations on a real temporary folder and checks what is left on disk:
 * bytes, owners, modes and the names in the folder. Refusals are compared by message or errno, and
 * the refused target is then read again to show it did not change. Handing files to another owner
 * needs root, so that one test is skipped for other users while the rest run for anyone.
 */
#include "dns/manage/guarded_files.h"

#include <gtest/gtest.h>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "testutil/tempdir.h"

namespace manage = vodarurer::dns::manage;
using vodarurer::testutil::readAll;
using vodarurer::testutil::TempDir;
using namespace std::chrono_literals;

namespace {

// Uses lstat, so a link is described itself and not the file it points to.
struct stat statOf(const std::string& path) {
  // Zeroed because the result of lstat is not checked: a missing path then reads as mode 0 and
  // fails the comparisons instead of yielding stray values.
  struct stat st {};
  ::lstat(path.c_str(), &st);
  return st;
}

// A group other than root, for the files the name server reads.
gid_t serverGroup() {
  const group* g = ::getgrnam("bind");
  // chown takes a plain number, so the fallback works on hosts that have no such group entry.
  return g ? g->gr_gid : 65534;
}

// Sorted, because directory iteration has no fixed order. Comparing the full list also catches
// temporary files left behind.
std::vector<std::string> namesIn(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir)) names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace

TEST(ValidateWriteDestination, OnlyRegularFilesOrNothing) {
  TempDir dir;
  dir.write("file", "x");
  ::symlink("file", dir.file("link").c_str());
  ::mkdir(dir.file("sub").c_str(), 0755);
  EXPECT_TRUE(manage::validateWriteDestination(dir.file("file")));
  // A missing path passes, since a first write has to be able to create it.
  EXPECT_TRUE(manage::validateWriteDestination(dir.file("missing")));
  // The link leads to a regular file that would pass by itself, so the check has to judge the link
  // and not its target.
  EXPECT_EQ(manage::validateWriteDestination(dir.file("link")).error().message(),
            "refusing write to symlink destination: " + dir.file("link"));
  EXPECT_EQ(manage::validateWriteDestination(dir.file("sub")).error().message(),
            "refusing write to non-regular destination: " + dir.file("sub"));
}

TEST(ReadLines, LineEndsAndEmptyLines) {
  // The carriage return goes with its line feed, the blank line in the middle stays, and the final
  // line feed ends "b" without opening a fourth, empty line.
  EXPECT_EQ(manage::splitLines("a\r\n\nb\n"), (std::vector<std::string>{"a", "", "b"}));
  EXPECT_EQ(manage::splitLines("a\nb"), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(manage::splitLines("\n"), (std::vector<std::string>{""}));
  EXPECT_TRUE(manage::splitLines("").empty());
  TempDir dir;
  // The errno survives in the error, so a caller can tell a missing file from one it could not
  // read.
  EXPECT_TRUE(manage::readLines(dir.file("missing")).error().is(ENOENT));
}

TEST(BackupFile, FiveNewestKeptOnePerSecond) {
  TempDir dir;
  const std::string conf = dir.write("named.conf", "options {};\n");
  const auto t0 = std::chrono::sys_days{std::chrono::year{2025} / 3 / 15} + 8h + 30min;
  // Six backups at 08:30:00 to 08:30:05 are one more than is kept, so the sixth call drops the
  // copy named 083000.
  for (int i = 0; i < 6; i++) ASSERT_TRUE(manage::backupFile(conf, t0 + std::chrono::seconds(i)));
  // 08:30:05.5 is cut to the second and gives the name 083005 again. The call succeeds with that
  // name, and the count stays at five.
  auto again = manage::backupFile(conf, t0 + 5s + 500ms);
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, conf + ".bak.20250315-083005");
  EXPECT_EQ(readAll(*again), "options {};\n");
  EXPECT_EQ(namesIn(dir.path()),
            (std::vector<std::string>{"named.conf", "named.conf.bak.20250315-083001", "named.conf.bak.20250315-083002",
                                      "named.conf.bak.20250315-083003", "named.conf.bak.20250315-083004",
                                      "named.conf.bak.20250315-083005"}));
  EXPECT_TRUE(manage::backupFile(dir.file("missing"), t0).error().is(ENOENT));
}

TEST(ManagedWrite, ExistingFilesKeepOwnerAndModeNewOnesStayReadableByTheServer) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to hand files to another group";
  TempDir dir;
  const gid_t group = serverGroup();

  // An existing file keeps its owner and mode.
  const std::string kept = dir.write("named.conf", "old\n", 0604);
  // Mode 0604 is neither of the modes that new files get in this test, 0640 and 0644, so finding
  // it afterwards shows it was carried over from the old file.
  ASSERT_EQ(::chown(kept.c_str(), 65534, group), 0);
  ASSERT_TRUE(manage::atomicWrite(kept, "new\n"));
  EXPECT_EQ(readAll(kept), "new\n");
  EXPECT_EQ(statOf(kept).st_mode & 07777, 0604u);
  EXPECT_EQ(statOf(kept).st_uid, 65534u);
  EXPECT_EQ(statOf(kept).st_gid, group);

  // A folder of the server's group keeps its owner and mode; the new file
  // is given to that group.
  const std::string zones = dir.file("named");
  ASSERT_EQ(::mkdir(zones.c_str(), 0770), 0);
  // mkdir is subject to the umask: with 022 a requested 0770 becomes 0750. chmod sets the exact
  // bits.
  ASSERT_EQ(::chmod(zones.c_str(), 0770), 0);
  ASSERT_EQ(::chown(zones.c_str(), 0, group), 0);
  ASSERT_TRUE(manage::atomicWrite(zones + "/a.zone", "a\n"));
  EXPECT_EQ(statOf(zones).st_mode & 07777, 0770u);
  EXPECT_EQ(statOf(zones).st_gid, group);
  // Group read is enough because the file belongs to the server's group; others get nothing.
  EXPECT_EQ(statOf(zones + "/a.zone").st_mode & 07777, 0640u);
  EXPECT_EQ(statOf(zones + "/a.zone").st_gid, group);

  // A root folder gets a world-readable file; a missing one is created 0755.
  ASSERT_TRUE(manage::atomicWrite(dir.file("new/deeper/zones.conf"), "z\n"));
  // Both new and new/deeper were missing, so the write had to create the whole chain.
  EXPECT_EQ(statOf(dir.file("new/deeper")).st_mode & 07777, 0755u);
  EXPECT_EQ(statOf(dir.file("new/deeper/zones.conf")).st_mode & 07777, 0644u);
}

TEST(ManagedWrite, RefusesLinks) {
  TempDir dir;
  dir.write("real/target", "keep\n");
  ::symlink(dir.file("real").c_str(), dir.file("linked").c_str());
  ::symlink(dir.file("real/target").c_str(), dir.file("real/link").c_str());
  // The final name is new and harmless here; it is the folder holding it that is a link.
  EXPECT_EQ(manage::atomicWrite(dir.file("linked/new"), "x").error().message(),
            "destination directory is a symlink: " + dir.file("linked"));
  EXPECT_EQ(manage::atomicWrite(dir.file("real/link"), "x").error().message(),
            "refusing write to symlink destination: " + dir.file("real/link"));
  EXPECT_EQ(readAll(dir.file("real/target")), "keep\n");
  // Besides the untouched target, this shows that the refused write left no temporary file in the
  // folder.
  EXPECT_EQ(namesIn(dir.file("real")), (std::vector<std::string>{"link", "target"}));
}

TEST(CreateNewFile, NeverOverAnExistingFile) {
  TempDir dir;
  ASSERT_TRUE(manage::createNewFile(dir.file("a.zone"), "zone\n", {.mode = 0644}));
  EXPECT_EQ(statOf(dir.file("a.zone")).st_mode & 07777, 0644u);
  EXPECT_TRUE(manage::createNewFile(dir.file("a.zone"), "other\n", {.mode = 0644}).error().is(EEXIST));
  ::symlink(dir.file("a.zone").c_str(), dir.file("b.zone").c_str());
  // The link resolves to a.zone, so an open that followed it would overwrite that file. The link
  // itself counts as an existing name.
  EXPECT_FALSE(manage::createNewFile(dir.file("b.zone"), "other\n", {.mode = 0644}));
  EXPECT_EQ(readAll(dir.file("a.zone")), "zone\n");
}

TEST(Snapshot, PutsBytesOwnerAndModeBack) {
  TempDir dir;
  // A carriage return and a missing final line feed would be lost if the snapshot went through
  // split lines, so this content shows that raw bytes are kept.
  const std::string path = dir.write("zones.conf", "a\r\nb", 0600);
  auto snap = manage::takeSnapshot(path);
  ASSERT_TRUE(snap);
  // The bytes change here and the mode right after, so the restore has both to put back.
  ASSERT_TRUE(manage::atomicWrite(path, "changed\n"));
  ::chmod(path.c_str(), 0644);
  ASSERT_TRUE(manage::restoreSnapshot(*snap));
  EXPECT_EQ(readAll(path), "a\r\nb");
  EXPECT_EQ(statOf(path).st_mode & 07777, 0600u);

  ASSERT_TRUE(manage::atomicWrite(dir.file("new.conf"), "x"));
  // A snapshot of a missing file records its absence, and restoring it deletes what was created
  // since.
  ASSERT_TRUE(manage::restoreSnapshot(manage::missingSnapshot(dir.file("new.conf"))));
  EXPECT_FALSE(std::filesystem::exists(dir.file("new.conf")));
}
