/*
 * Checks the order in which findPdnsUtilIn looks for pdnsutil: the given candidates, then what
 * `which` answers, then a fixed default path. The files lie in a temporary directory and a fake
 * runner stands in for `which`.
 */
#include "dns/powerdns/pdnsutil_path.h"

#include <gtest/gtest.h>

#include "logging/logging.h"
#include "testutil/fake_runner.h"
#include "testutil/tempdir.h"

using vodarurer::dns::powerdns::findPdnsUtilIn;
using vodarurer::testutil::exited;
using vodarurer::testutil::FakeRunner;
using vodarurer::testutil::TempDir;

TEST(FindPdnsUtil, FirstExistingCandidateThenWhichThenTheDefault) {
  TempDir dir;
  std::string local = dir.write("usr/local/bin/pdnsutil", "", 0755);
  FakeRunner runner;
  vodarurer::logging::Capture log;
  // The first candidate was not created, so the second one wins and no command has to be run.
  EXPECT_EQ(findPdnsUtilIn({.runner = runner}, {dir.file("usr/bin/pdnsutil"), local}), local);
  EXPECT_EQ(log.lines(), std::vector<std::string>{"[config] pdnsutil auto-detected at " + local});
  EXPECT_TRUE(runner.calls().empty());

  log.clear();
  std::string onPath = dir.write("pathbin/pdnsutil", "", 0755);
  // The blank and the line end around the path have to be trimmed off.
  runner.answer("which pdnsutil", exited(0, " " + onPath + "\n"));
  EXPECT_EQ(findPdnsUtilIn({.runner = runner}, {dir.file("nowhere")}), onPath);
  EXPECT_EQ(log.lines(), std::vector<std::string>{"[config] pdnsutil found via `which` at " + onPath});

  log.clear();
  runner.answer("which pdnsutil", exited(0, dir.file("gone") + "\n"));  // named, but not there
  EXPECT_EQ(findPdnsUtilIn({.runner = runner}, {dir.file("nowhere")}), "/usr/bin/pdnsutil");
  FakeRunner noWhich;
  noWhich.missing("which");
  EXPECT_EQ(findPdnsUtilIn({.runner = noWhich}, {dir.file("nowhere")}), "/usr/bin/pdnsutil");
  // Falling back to the default writes no log line in either case.
  EXPECT_TRUE(log.lines().empty());
}
