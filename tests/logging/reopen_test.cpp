// Log rotation moves the file away and the daemon reopens its path: no line
// may be lost or split, and a symbolic link planted at the path is refused.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <thread>

#include "logging/logging.h"
#include "testutil/scoped_env.h"
#include "testutil/tempdir.h"

using namespace vodarurer;
using testutil::readAll;
using testutil::TempDir;

namespace {

// The messages of a log text, without their time prefix.
std::vector<std::string> messages(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line.size() > 20 ? line.substr(20) : "<" + line + ">");
  return out;
}

class LogReopen : public ::testing::Test {
 protected:
  // Lines go to the file only, not to the test's standard output.
  testutil::ScopedEnv service_{"INVOCATION_ID", "test"};
  TempDir dir_;
  std::string path_ = dir_.file("vodarurer.log");
};

}  // namespace

TEST_F(LogReopen, LinesFollowThePathAfterTheFileIsMovedAway) {
  auto log = logging::SetupOutput(path_);
  ASSERT_TRUE(log) << log.error().message();
  logging::write("before");
  ASSERT_EQ(std::rename(path_.c_str(), (path_ + ".1").c_str()), 0);
  logging::write("between");  // still the open file, now under its new name
  ASSERT_TRUE((*log)->reopen());
  logging::write("after");

  EXPECT_EQ(messages(readAll(path_ + ".1")), (std::vector<std::string>{"before", "between"}));
  EXPECT_EQ(messages(readAll(path_)), (std::vector<std::string>{"after"}));
  struct stat st {};
  ASSERT_EQ(::stat(path_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(LogReopen, ASymbolicLinkAtThePathIsRefusedAndTheOldFileKeepsTheLines) {
  auto log = logging::SetupOutput(path_);
  ASSERT_TRUE(log);
  ASSERT_EQ(std::rename(path_.c_str(), (path_ + ".1").c_str()), 0);
  std::string target = dir_.write("target", "untouched\n");
  ASSERT_EQ(::symlink(target.c_str(), path_.c_str()), 0);

  auto st = (*log)->reopen();
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().message(), "open " + path_ + ": refusing to write the log through a symbolic link");
  logging::write("still here");
  EXPECT_EQ(readAll(target), "untouched\n");
  EXPECT_EQ(messages(readAll(path_ + ".1")), (std::vector<std::string>{"still here"}));
}

TEST_F(LogReopen, RotatingWhileAnotherThreadWritesLosesNoLine) {
  auto log = logging::SetupOutput(path_);
  ASSERT_TRUE(log);
  constexpr int kRotations = 20;
  std::atomic<bool> done{false};
  std::atomic<int> written{0};
  std::thread writer([&] {
    for (int i = 0; !done || i < 2000; i++) {
      logging::write("line " + std::to_string(i));
      written = i + 1;
    }
  });
  for (int r = kRotations; r >= 1; r--) {
    // Let some lines land in each generation.
    const int seen = written;
    while (written < seen + 50) std::this_thread::yield();
    ASSERT_EQ(std::rename(path_.c_str(), (path_ + "." + std::to_string(r)).c_str()), 0);
    ASSERT_TRUE((*log)->reopen());
  }
  done = true;
  writer.join();
  log->reset();

  std::string all;
  for (int r = kRotations; r >= 1; r--) all += readAll(path_ + "." + std::to_string(r));
  all += readAll(path_);
  std::vector<std::string> got = messages(all);
  ASSERT_EQ(int(got.size()), written.load());
  for (int i = 0; i < int(got.size()); i++) ASSERT_EQ(got[i], "line " + std::to_string(i));
}

// A FIFO put at the log's path, by whoever may write the log folder, would
// hold the open until someone reads it, and take the lines. It is refused
// at once, read from or not, and the lines stay where they went.
TEST_F(LogReopen, AFIFOAtThePathIsRefusedWithoutWaiting) {
  ASSERT_EQ(::mkfifo(path_.c_str(), 0666), 0);
  const std::string refused = "open " + path_ + ": refusing to write the log to something other than a file";
  auto atStart = logging::SetupOutput(path_);
  ASSERT_FALSE(atStart);
  EXPECT_EQ(atStart.error().message(), refused);

  const int reader = ::open(path_.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  auto read = logging::SetupOutput(path_);
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error().message(), refused);

  const std::string other = dir_.file("other.log");
  auto log = logging::SetupOutput(other);
  ASSERT_TRUE(log);
  std::filesystem::rename(path_, other);  // rotated: the FIFO is where the log was
  auto reopened = (*log)->reopen();
  ASSERT_FALSE(reopened);
  logging::write("kept");
  char buf[16];
  EXPECT_LE(::read(reader, buf, sizeof buf), 0) << "nothing reached the FIFO";
  ::close(reader);
}
