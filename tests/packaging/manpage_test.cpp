// The manual page renders without a warning and documents every flag and
// every metric the program has.
#include <gtest/gtest.h>

#include <regex>
#include <sstream>

#include "cmd/entry.h"
#include "cmd/status_command.h"
#include "metrics/exposition.h"
#include "testutil/process.h"
#include "testutil/tempdir.h"

using namespace vodarurer;

namespace {

const std::string kBuiltPage = VODARURER_BINARY_DIR "/vodarurer.8";
const std::string kSource = VODARURER_SOURCE_DIR "/doc/vodarurer.8.scd";

}  // namespace

TEST(ManualPage, GroffFindsNothingToWarnAbout) {
  ASSERT_FALSE(testutil::readAll(kBuiltPage).empty()) << "the build makes " << kBuiltPage;
  auto r = testutil::runProgram({"groff", "-ww", "-man", "-z", kBuiltPage});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out + r.err, "");
}

TEST(ManualPage, DocumentsEveryFlagAndEveryMetric) {
  const std::string page = testutil::readAll(kSource);

  std::ostringstream usage;
  cmd::printAgentUsage(usage, "vodarurer");
  static const std::regex flag(R"(^  (-[-\w]+)(, (--[-\w]+))?)");
  std::istringstream lines(usage.str());
  int flags = 0;
  for (std::string line; std::getline(lines, line);) {
    std::smatch m;
    if (!std::regex_search(line, m, flag)) continue;
    for (int group : {1, 3}) {
      if (!m[group].matched) continue;
      flags++;
      EXPECT_NE(page.find("*" + m[group].str() + "*"), std::string::npos) << m[group];
    }
  }
  EXPECT_GE(flags, 7);

  // The status command's flags, which its help prints as "  -json".
  std::ostringstream none, statusHelp;
  ASSERT_EQ(cmd::runStatus({"--help"}, none, statusHelp, "/nonexistent"), 0);
  static const std::regex statusFlag(R"(^  -(\w[-\w]*))");
  std::istringstream statusLines(statusHelp.str());
  int statusFlags = 0;
  for (std::string line; std::getline(statusLines, line);) {
    std::smatch m;
    if (!std::regex_search(line, m, statusFlag)) continue;
    statusFlags++;
    EXPECT_NE(page.find("*--" + m[1].str() + "*"), std::string::npos) << "status --" << m[1];
  }
  EXPECT_EQ(statusFlags, 5);

  status::Progress busy;
  busy.recordTick({.backend = "BIND", .localZones = 1, .slavesCovered = true});
  busy.recordControllerFailure("auth", {});
  static const std::regex family(R"(# TYPE (\w+) )");
  std::string text = metrics::render(busy, "v", "c");
  int families = 0;
  for (std::sregex_iterator it(text.begin(), text.end(), family), end; it != end; ++it) {
    families++;
    EXPECT_NE(page.find("*" + (*it)[1].str() + "*"), std::string::npos) << (*it)[1];
  }
  EXPECT_GE(families, 11);
}
