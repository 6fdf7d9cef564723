/*
 * Checks two layers of file access against real files in a temporary folder. The first test sends
 * a table of entries through one bounded read and looks at the kind and the text apart, since a
 * refused entry must still tell what it is. The second keeps a twin of the target outside the
 * root, so that a path that got out would show up in the wrong file.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "support/file_system.h"
#include "support/rooted_file_system.h"
#include "testutil/tempdir.h"

using namespace vodarurer;
using support::FileInfo;
using testutil::TempDir;

// A secret's reading never waits on what was put in its place and never
// takes more than its bound; what it reports is the file it opened.
TEST(ReadRegular, ReadsOnlyASmallRegularFile) {
  TempDir dir;
  ASSERT_EQ(::mkfifo(dir.file("fifo").c_str(), 0600), 0);
  dir.write("small", "secret\n", 0600);
  // At 65 bytes this is one more than the bound of 64 passed below, the smallest size that must be
  // refused.
  dir.write("large", std::string(65, 'x'), 0600);
  struct Case {
    std::string name;
    FileInfo::Kind kind;
    std::optional<std::string> text;
  } cases[] = {
      {"small", FileInfo::Kind::regular, "secret\n"},
      {"large", FileInfo::Kind::regular, std::nullopt},
      {"fifo", FileInfo::Kind::fifo, std::nullopt},
      {".", FileInfo::Kind::directory, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    support::CheckedRead read = support::systemFileSystem().readRegular(dir.file(c.name), 64);
    ASSERT_TRUE(read.info) << read.info.error().message();
    EXPECT_EQ(read.info->kind, c.kind);
    ASSERT_EQ(read.text.has_value(), c.text.has_value());
    if (c.text) EXPECT_EQ(read.text->value(), *c.text);
  }
  auto missing = support::systemFileSystem().readRegular(dir.file("missing"), 64);
  ASSERT_FALSE(missing.info);
  EXPECT_EQ(missing.info.error().message(), "open " + dir.file("missing") + ": no such file or directory");
}

// What a rooted view makes and changes stays below its root, however the
// path climbs.
TEST(RootedFileSystem, MakesAndChangesOnlyBelowItsRoot) {
  TempDir dir;
  const std::string root = dir.file("root");
  std::filesystem::create_directories(root);
  const support::RootedFileSystem files(support::systemFileSystem(), root);

  // Both climbs stop at the root, so the path comes out as root/made/deeper and no made appears
  // beside root.
  ASSERT_TRUE(files.makeDirs("/../../made/deeper", 0755));
  EXPECT_TRUE(std::filesystem::is_directory(dir.file("root/made/deeper")));
  EXPECT_FALSE(std::filesystem::exists(dir.file("made")));

  dir.write("root/secret", "inside", 0644);
  dir.write("secret", "outside", 0644);
  ASSERT_TRUE(files.changeAttributes("../secret", {.mode = 0600}));
  struct stat st {};
  ASSERT_EQ(::stat(dir.file("root/secret").c_str(), &st), 0);
  // The mask drops the file type bits that st_mode carries besides the permissions.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat(dir.file("secret").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);

  support::CheckedRead read = files.readRegular("/../secret", 64);
  ASSERT_TRUE(read.text);
  EXPECT_EQ(read.text->value(), "inside");
}
