/*
 * Checks that readFile returns a file's bytes in full, whatever size the system reports for it,
 * and that a failure's message names the step that failed, the path and the reason.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "support/files.h"
#include "testutil/tempdir.h"

using vodarurer::support::readFile;

TEST(ReadFile, WholeContentWhateverTheSizeSays) {
  vodarurer::testutil::TempDir dir;
  std::string big(200 * 1024 + 7, 'x');
  big[12345] = '\0';
  EXPECT_EQ(readFile(dir.write("big", big)).value(), big);
  EXPECT_EQ(readFile(dir.write("empty", "")).value(), "");
  // Files under /proc report a size of 0 and still have content.
  EXPECT_NE(readFile("/proc/self/status").value().find("Pid:"), std::string::npos);
}

TEST(ReadFile, TellsOpenFromReadFailures) {
  vodarurer::testutil::TempDir dir;
  auto missing = readFile(dir.file("missing"));
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().message(), "open " + dir.file("missing") + ": no such file or directory");
  ASSERT_EQ(::mkdir(dir.file("sub").c_str(), 0755), 0);
  // On Linux a directory can be opened for reading and only the read itself fails, which gives the
  // second kind of message.
  auto directory = readFile(dir.file("sub"));
  ASSERT_FALSE(directory.has_value());
  EXPECT_EQ(directory.error().message(), "read " + dir.file("sub") + ": is a directory");
}
