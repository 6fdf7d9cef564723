/*
 * Lets a Writer put its status file into a temporary directory and checks the text, the mode and
 * the behaviour when writing fails. The Writer adds updated_at and pid to the members it is given,
 * and one Writer takes all the writes of the failure test, because whether it has already warned
 * is remembered between them.
 */
#include "status/status.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "logging/logging.h"
#include "status/rfc3339.h"
#include "testutil/fake_clock.h"
#include "testutil/tempdir.h"

using vodarurer::status::Writer;
using vodarurer::testutil::readAll;
using vodarurer::testutil::TempDir;

// "updated_at" is the system's wall clock.
TEST(StatusWrite, SortedIndentedWithItsOwnMembers) {
  TempDir dir;
  vodarurer::testutil::FixedWallClock wallClock;
  Writer w(dir.file("run/gridmoor"), {.wallClock = wallClock});
  // The caller's "pid" is there to lose: the file must hold the number of the running process
  // instead.
  w.write("vodarurer", {{"version", "2026.01.02.0304"}, {"pid", "fake"}, {"holding_removals", false},
                        {"local_zones", 3}, {"backend", "BIND"}});
  std::string path = dir.file("run/gridmoor/vodarurer-status.json");
  std::string text = readAll(path);
  std::string pid = std::to_string(::getpid());
  EXPECT_EQ(text,
            "{\n"
            "  \"backend\": \"BIND\",\n"
            "  \"holding_removals\": false,\n"
            "  \"local_zones\": 3,\n"
            "  \"pid\": " + pid + ",\n"
            "  \"updated_at\": \"" + vodarurer::status::rfc3339(wallClock.now()) + "\",\n"
            "  \"version\": \"2026.01.02.0304\"\n"
            "}\n");
  struct stat st {};
  ::stat(path.c_str(), &st);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
}

TEST(StatusWrite, FailuresWarnOnceAndALaterWriteWorks) {
  TempDir dir;
  std::string statusDir = dir.file("gridmoor");
  // A plain file under the directory's name makes creating the directory fail.
  dir.write("gridmoor", "a file where the directory should be");
  Writer w(statusDir);
  vodarurer::logging::Capture log;
  w.write("vodarurer", nullptr);
  w.write("vodarurer", nullptr);
  ASSERT_EQ(log.lines().size(), 1u);
  EXPECT_TRUE(log.lines()[0].starts_with("[status] cannot create " + statusDir + ": "));
  EXPECT_TRUE(log.lines()[0].ends_with(" — status file disabled"));

  ::unlink(statusDir.c_str());
  ::mkdir(statusDir.c_str(), 0755);
  // The link's target does not exist, yet the write must not go through it.
  std::string link = statusDir + "/vodarurer-status.json";
  ::symlink(dir.file("elsewhere").c_str(), link.c_str());
  w.write("vodarurer", nullptr);  // refused link: silent now
  EXPECT_EQ(log.lines().size(), 1u);
  ::unlink(link.c_str());
  // The same Writer succeeds once the path is free, so an earlier failure does not stop later
  // writes.
  w.write("vodarurer", {{"version", "v"}});
  EXPECT_NE(readAll(link).find("\"version\": \"v\""), std::string::npos);
}
