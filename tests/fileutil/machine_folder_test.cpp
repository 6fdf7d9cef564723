// Root's changes are made in a folder opened once, reached without links
// that others could have planted.
#include "fileutil/machine_folder.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>

#include "testutil/tempdir.h"

using vodarurer::fileutil::MachineFolder;
using vodarurer::testutil::entriesOf;
using vodarurer::testutil::readAll;
using vodarurer::testutil::TempDir;

TEST(MachineFolder, FollowsOnlyLinksNobodyButRootCouldHavePut) {
  TempDir dir;
  std::filesystem::create_directories(dir.file("real/zones"));
  std::filesystem::create_directories(dir.file("shared"));
  ::chmod(dir.file("shared").c_str(), 0777);
  std::filesystem::create_directory_symlink(dir.file("real"), dir.file("root-only-link"));
  std::filesystem::create_directory_symlink(dir.file("real"), dir.file("shared/planted"));

  auto followed = MachineFolder::open(dir.file("root-only-link/zones"));
  ASSERT_TRUE(followed) << followed.error().message();
  ASSERT_TRUE((*followed)->replace("a.zone", "a\n", {.mode = 0640}));
  EXPECT_EQ(readAll(dir.file("real/zones/a.zone")), "a\n");

  auto refused = MachineFolder::open(dir.file("shared/planted/zones"));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), "refusing to follow symbolic link " + dir.file("shared/planted") +
                                           ": others than root can write " + dir.file("shared"));
}

// The folder is moved away after it was opened and a link to another put in
// its place: no write lands in either, and the refusal says why.
TEST(MachineFolder, AFolderMovedAfterItWasOpenedGetsNoWrite) {
  TempDir dir;
  std::filesystem::create_directories(dir.file("zones"));
  std::filesystem::create_directories(dir.file("elsewhere"));
  const std::string before = dir.write("zones/a.zone", "old\n");
  auto folder = MachineFolder::open(dir.file("zones"));
  ASSERT_TRUE(folder);
  std::filesystem::rename(dir.file("zones"), dir.file("moved"));
  std::filesystem::create_directory_symlink(dir.file("elsewhere"), dir.file("zones"));

  for (const auto& write : {std::function([&] { return (*folder)->replace("a.zone", "new\n", {.mode = 0640}); }),
                            std::function([&] { return (*folder)->rename("a.zone", "a.zone.deleted"); })}) {
    auto st = write();
    ASSERT_FALSE(st);
    EXPECT_TRUE(st.error().message().ends_with(": its folder was moved or replaced while it was being changed"))
        << st.error().message();
  }
  EXPECT_TRUE(entriesOf(dir.file("elsewhere")).empty());
  EXPECT_EQ(entriesOf(dir.file("moved")), std::vector<std::string>{"a.zone"});
  EXPECT_EQ(readAll(dir.file("moved/a.zone")), "old\n");
  // Reading still reads the folder opened, and only its own entries.
  EXPECT_EQ((*folder)->read("a.zone").text.value(), "old\n");
  EXPECT_FALSE((*folder)->read("../moved/a.zone").text.has_value());
}
