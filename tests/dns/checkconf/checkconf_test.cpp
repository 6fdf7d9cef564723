/*
 * Drives the named-checkconf wrapper through a fake runner that records calls and plays back set
 * answers. Run and RunStrict are expected to agree on a rejection and to differ where the checker
 * is missing: the first then passes, the second fails. Error texts are compared in full, with an
 * empty text for success.
 */
#include "dns/checkconf/checkconf.h"

#include <gtest/gtest.h>

#include <thread>

#include "testutil/fake_runner.h"

namespace checkconf = vodarurer::dns::checkconf;
using namespace std::chrono_literals;
using vodarurer::testutil::exited;
using vodarurer::testutil::FakeRunner;

namespace {

std::string messageOf(const vodarurer::Status& st) { return st ? "" : st.error().message(); }

}  // namespace

TEST(Checkconf, AcceptsAndPassesThePathTrimmed) {
  FakeRunner runner;
  EXPECT_EQ(messageOf(checkconf::Run(runner, " /etc/bind/named.conf\n")), "");
  ASSERT_EQ(runner.calls().size(), 1u);
  EXPECT_EQ(runner.calls()[0].program, "/usr/sbin/named-checkconf");
  EXPECT_EQ(runner.calls()[0].args, std::vector<std::string>{"/etc/bind/named.conf"});
  EXPECT_EQ(runner.calls()[0].options.deadline, 20s);
  EXPECT_EQ(messageOf(checkconf::RunStrict(runner, " \t")), "");
  EXPECT_TRUE(runner.calls()[1].args.empty());  // a blank path lets the checker use its default file
}

TEST(Checkconf, RejectionCarriesStatusAndTrimmedOutput) {
  FakeRunner runner;
  // The answer is keyed by the bare program name, though the recorded call holds the full path
  // /usr/sbin/named-checkconf.
  runner.answer("named-checkconf /etc/bind/named.conf",
                exited(1, "/etc/bind/named.conf:3: unknown option 'bogus'\n"));
  const std::string want =
      "named-checkconf rejected the configuration: exit status 1: /etc/bind/named.conf:3: unknown option 'bogus'";
  EXPECT_EQ(messageOf(checkconf::Run(runner, "/etc/bind/named.conf")), want);
  EXPECT_EQ(messageOf(checkconf::RunStrict(runner, "/etc/bind/named.conf")), want);
}

TEST(Checkconf, MissingCheckerPassesOnlyLeniently) {
  FakeRunner runner;
  runner.missing("named-checkconf");
  EXPECT_EQ(messageOf(checkconf::Run(runner, "/etc/bind/named.conf")), "");
  auto strict = checkconf::RunStrict(runner, "/etc/bind/named.conf");
  ASSERT_FALSE(strict.has_value());
  EXPECT_EQ(strict.error().message(),
            "named-checkconf not found in PATH: exec: \"named-checkconf\": executable file not found in $PATH");
  ASSERT_NE(strict.error().cause(), nullptr);
  // The lookup fails before anything is started, so neither variant leaves a recorded call.
  EXPECT_TRUE(runner.calls().empty());
}

TEST(Checkconf, FailureAfterTheDeadlineIsATimeOut) {
  FakeRunner runner;
  // The answer is a function so that real time passes: 60 ms against a limit of 50 ms. Exit status
  // 1 with output would otherwise read as a rejection; past the limit it must be reported as a
  // time-out.
  runner.answer("named-checkconf /x.conf", [](const FakeRunner::Call&) {
    std::this_thread::sleep_for(60ms);
    return exited(1, "partial");  // stopped by the runner, whatever it reports
  });
  EXPECT_EQ(messageOf(checkconf::Run(runner, "/x.conf", 50ms)), "named-checkconf timed out after 50ms");
  EXPECT_EQ(runner.calls().at(0).options.deadline, 50ms);
}
