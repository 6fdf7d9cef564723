/*
 * Tries the check made before a program is run as root on one acceptable file and on one entry for
 * each ground of refusal, comparing the full message.
 */
#include "support/trusted_program.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include "testutil/tempdir.h"

using vodarurer::support::checkRootsProgram;
using vodarurer::testutil::TempDir;

TEST(RootsProgram, RefusesAnythingButARootOwnedFileOnlyRootMayChange) {
  // Giving a file to another user needs root, and the good file passes only if the user who made
  // it is uid 0.
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give files away";
  TempDir dir;
  std::string good = dir.write("tool", "#!/bin/sh\n", 0755);
  std::string loose = dir.write("loose", "", 0775);
  std::string worldWritable = dir.write("world", "", 0757);
  std::string foreign = dir.write("foreign", "", 0755);
  ASSERT_EQ(::chown(foreign.c_str(), 1, 1), 0);
  std::string link = dir.file("link");
  // The link leads to the good file, so its refusal is due to the link and not to its target.
  ASSERT_EQ(::symlink(good.c_str(), link.c_str()), 0);
  std::string missing = dir.file("missing");
  struct Case {
    std::string path, want;
  } cases[] = {
      {good, ""},
      {missing, "unable to inspect \"" + missing + "\": lstat " + missing + ": no such file or directory"},
      {link, "refusing to execute \"" + link + "\": path is a symlink"},
      {dir.path(), "refusing to execute \"" + dir.path() + "\": path is not a regular file"},
      {loose, "refusing to execute \"" + loose + "\": file is group/world-writable (mode 0775)"},
      {worldWritable, "refusing to execute \"" + worldWritable + "\": file is group/world-writable (mode 0757)"},
      {foreign, "refusing to execute \"" + foreign + "\": owner uid is 1 (expected 0)"},
  };
  for (const Case& c : cases) {
    auto st = checkRootsProgram(c.path);
    // An empty text stands for acceptance, so one table serves both outcomes.
    EXPECT_EQ(st ? "" : st.error().message(), c.want);
  }
}
