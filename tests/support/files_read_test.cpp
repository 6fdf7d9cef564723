// The machine's one reading of a whole file: every configuration and zone
// file is read this way, so no file put in one's place may hold it, end
// it, or use up the memory.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "support/file_system.h"
#include "testutil/tempdir.h"

using vodarurer::support::systemFileSystem;

TEST(ReadFile, WholeContentWhateverTheSizeSays) {
  vodarurer::testutil::TempDir dir;
  std::string big(200 * 1024 + 7, 'x');
  big[12345] = '\0';
  EXPECT_EQ(systemFileSystem().readText(dir.write("big", big)).value(), big);
  EXPECT_EQ(systemFileSystem().readText(dir.write("empty", "")).value(), "");
  // Files under /proc report a size of 0 and still have content.
  EXPECT_NE(systemFileSystem().readText("/proc/self/status").value().find("Pid:"), std::string::npos);
}

TEST(ReadFile, TellsOpenFromReadFailures) {
  vodarurer::testutil::TempDir dir;
  auto missing = systemFileSystem().read(dir.file("missing"));
  EXPECT_FALSE(missing.opened);
  ASSERT_FALSE(missing.text.has_value());
  EXPECT_EQ(missing.text.error().message(), "open " + dir.file("missing") + ": no such file or directory");
  ASSERT_EQ(::mkdir(dir.file("sub").c_str(), 0755), 0);
  auto directory = systemFileSystem().read(dir.file("sub"));
  EXPECT_TRUE(directory.opened);
  ASSERT_FALSE(directory.text.has_value());
  EXPECT_EQ(directory.text.error().message(), "read " + dir.file("sub") + ": is a directory");
}

// A FIFO (with no writer, which would hold a blocking open for ever), a
// link to an endless device, a sparse file far larger than the bound: each
// opens, is judged on the open file, and is not read.
TEST(ReadFile, OnlyRegularFilesWithinTheBound) {
  vodarurer::testutil::TempDir dir;
  const std::string fifo = dir.file("fifo"), zero = dir.file("zero"), sparse = dir.file("sparse");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
  ASSERT_EQ(::symlink("/dev/zero", zero.c_str()), 0);
  ASSERT_EQ(::truncate(dir.write("sparse", "").c_str(), off_t(vodarurer::support::kMaxFileBytes) + 1), 0);
  struct Case {
    std::string path, error;
  } cases[] = {
      {fifo, "read " + fifo + ": not a regular file (a FIFO)"},
      {zero, "read " + zero + ": not a regular file (a character device)"},
      {sparse, "read " + sparse + ": file too large"},
  };
  for (const auto& c : cases) {
    auto r = systemFileSystem().read(c.path);
    EXPECT_TRUE(r.opened) << c.path;
    ASSERT_FALSE(r.text.has_value()) << c.path;
    EXPECT_EQ(r.text.error().message(), c.error);
  }
}
