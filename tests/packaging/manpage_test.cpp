// The manual page renders without a warning and documents every flag and
// every metric the program has.
#include <gtest/gtest.h>

#include <regex>
#include <sstream>

#include "cmd/entry.h"
#include "cmd/status_command.h"
#include "metrics/exposition.h"
#include "metrics/propagation.h"
#include "testutil/process.h"
#include "testutil/tempdir.h"

using namespace vodarurer;

namespace {

const std::string kBuiltPage = VODARURER_BINARY_DIR "/vodarurer.8";
const std::string kSource = VODARURER_SOURCE_DIR "/doc/vodarurer.8.scd";

// The flags a help text lists, one a line: what the odd groups of the
// pattern matched (a short and a long form, say).
std::vector<std::string> flagsIn(const std::string& help, const std::regex& flag) {
  std::vector<std::string> out;
  std::istringstream lines(help);
  for (std::string line; std::getline(lines, line);) {
    std::smatch m;
    if (!std::regex_search(line, m, flag)) continue;
    for (std::size_t group = 1; group < m.size(); group += 2) {
      if (m[group].matched) out.push_back(m[group]);
    }
  }
  return out;
}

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
  const auto flags = flagsIn(usage.str(), std::regex(R"(^  (-[-\w]+)(, (--[-\w]+))?)"));
  for (const auto& flag : flags) EXPECT_NE(page.find("*" + flag + "*"), std::string::npos) << flag;
  EXPECT_GE(flags.size(), 7u);

  // The status command's help prints its flags as "  -json".
  std::ostringstream none, statusHelp;
  ASSERT_EQ(cmd::runStatus({"--help"}, none, statusHelp, "/nonexistent"), 0);
  const auto statusFlags = flagsIn(statusHelp.str(), std::regex(R"(^  -(\w[-\w]*))"));
  for (const auto& flag : statusFlags) EXPECT_NE(page.find("*--" + flag + "*"), std::string::npos) << "status --" << flag;
  EXPECT_EQ(statusFlags.size(), 6u);

  status::Progress busy;
  busy.recordTick({.backend = "BIND", .localZones = 1, .slavesCoverage = dns::CoverageVerdict{}});
  busy.recordControllerFailure("auth", {});
  static const std::regex family(R"(# TYPE (\w+) )");
  propagation::Summary checked;
  checked.checkedAt = std::chrono::system_clock::now();
  std::string text = metrics::render(busy, "v", "c") + metrics::renderPropagation(checked);
  int families = 0;
  for (std::sregex_iterator it(text.begin(), text.end(), family), end; it != end; ++it) {
    families++;
    EXPECT_NE(page.find("*" + (*it)[1].str() + "*"), std::string::npos) << (*it)[1];
  }
  EXPECT_GE(families, 19);
}
