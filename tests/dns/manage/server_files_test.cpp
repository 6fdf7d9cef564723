/*
 * Checks how new files are made readable for a name server running under its own user, and that
 * existing folders keep their owner and mode. ensureDirectory prepares the folder first, then
 * readableByServer derives mode and group from that folder's ownership. The ownership test works
 * on real folders and needs root.
 */
#include "dns/manage/server_files.h"

#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "testutil/tempdir.h"

namespace manage = vodarurer::dns::manage;
using vodarurer::testutil::TempDir;

namespace {

struct stat statOf(const std::string& path) {
  // Stays all zero when lstat fails, so a folder that is missing cannot match an expected mode.
  struct stat st {};
  ::lstat(path.c_str(), &st);
  return st;
}

// A group other than root, for the files the name server reads.
gid_t serverGroup() {
  const group* g = ::getgrnam("bind");
  // Any group other than root's serves the test, even a number without a name.
  return g ? g->gr_gid : 65534;
}

}  // namespace

TEST(SplitLines, LineEndsAndEmptyLines) {
  EXPECT_EQ(manage::splitLines("a\r\n\nb\n"), (std::vector<std::string>{"a", "", "b"}));
  EXPECT_EQ(manage::splitLines("a\nb"), (std::vector<std::string>{"a", "b"}));
  // A lone line feed is one empty line, whereas empty text has no lines at all.
  EXPECT_EQ(manage::splitLines("\n"), (std::vector<std::string>{""}));
  EXPECT_TRUE(manage::splitLines("").empty());
}

// A new file stays readable by a name server that runs under its own user,
// and the folders it lives in keep what the server needs of them.
TEST(ServerFiles, NewFilesStayReadableByTheServerAndFoldersKeepTheirOwners) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to hand folders to another group";
  TempDir dir;
  const auto& files = vodarurer::support::systemFileSystem();
  const gid_t group = serverGroup();
  const std::string zones = dir.file("named");
  ASSERT_EQ(::mkdir(zones.c_str(), 0770), 0);
  // Repeats the mode because the umask may have removed group bits in mkdir.
  ASSERT_EQ(::chmod(zones.c_str(), 0770), 0);
  ASSERT_EQ(::chown(zones.c_str(), 0, group), 0);
  ASSERT_TRUE(manage::ensureDirectory(zones));
  EXPECT_EQ(statOf(zones).st_mode & 07777, 0770u);
  EXPECT_EQ(statOf(zones).st_gid, group);
  auto inServerFolder = manage::readableByServer(files, zones);
  ASSERT_TRUE(inServerFolder.has_value());
  // The folder's group is passed on to the file, so 0640 lets the server read it and shuts out
  // others.
  EXPECT_EQ(inServerFolder->mode, 0640u);
  EXPECT_TRUE(inServerFolder->haveOwner);
  EXPECT_EQ(inServerFolder->gid, group);

  ASSERT_TRUE(manage::ensureDirectory(dir.file("new/deeper")));
  EXPECT_EQ(statOf(dir.file("new/deeper")).st_mode & 07777, 0755u);
  auto inRootFolder = manage::readableByServer(files, dir.file("new/deeper"));
  ASSERT_TRUE(inRootFolder.has_value());
  EXPECT_EQ(inRootFolder->mode, 0644u);
  // With no group to hand over, the owner is left alone and reading rests on the world-readable
  // 0644.
  EXPECT_FALSE(inRootFolder->haveOwner);

  ASSERT_EQ(::symlink(zones.c_str(), dir.file("linked").c_str()), 0);
  // The link leads to a folder that was accepted above, so the link alone causes the refusal.
  EXPECT_EQ(manage::ensureDirectory(dir.file("linked")).error().message(),
            "destination directory is a symlink: " + dir.file("linked"));
}
