// The build stamps its commit id through cmake/buildinfo.cmake; run the
// script with a stand-in git to see what it makes of each answer.
#include <gtest/gtest.h>

#include <cstdlib>

#include "testutil/process.h"
#include "testutil/tempdir.h"

using vodarurer::testutil::readAll;
using vodarurer::testutil::runProgram;
using vodarurer::testutil::TempDir;

namespace {

// The commit string the script writes when git answers with the script's text.
std::string stampedCommit(const std::string& gitScript) {
  TempDir dir;
  dir.write("bin/git", "#!/bin/sh\n" + gitScript, 0755);
  const std::string out = dir.file("buildinfo.cpp");
  auto run = runProgram({"/usr/bin/env", "PATH=" + dir.file("bin") + ":" + std::getenv("PATH"), "cmake",
                         "-DOUT=" + out, "-DSRC=" + dir.path(), "-P",
                         std::string(VODARURER_SOURCE_DIR) + "/cmake/buildinfo.cmake"});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  const std::string text = readAll(out);
  const auto end = text.rfind("\"}");
  const auto start = text.rfind('"', end - 1);
  if (end == std::string::npos || start == std::string::npos) return "<" + text + ">";
  return text.substr(start + 1, end - start - 1);
}

}  // namespace

TEST(BuildInfo, TheCommitIsExactlySevenHexDigits) {
  struct Case {
    std::string git, want;
  } cases[] = {
      // However long git's answer, seven digits are stamped.
      {"echo 0123456789abcdef0123456789abcdef01234567\n", "0123456"},
      {"echo 89abcdef0123\n", "89abcde"},
      {"echo not-a-revision\n", "unknown"},
      {"echo 12345\n", "unknown"},
      {"exit 128\n", "unknown"},
  };
  for (const auto& c : cases) EXPECT_EQ(stampedCommit(c.git), c.want) << c.git;
}
