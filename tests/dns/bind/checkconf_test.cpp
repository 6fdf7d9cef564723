#include "dns/bind/checkconf.h"

#include <gtest/gtest.h>

#include "testutil/fake_runner.h"

namespace bind = vodarurer::dns::bind;
using namespace std::chrono_literals;
using vodarurer::testutil::exited;
using vodarurer::testutil::FakeRunner;

namespace {

std::string messageOf(const vodarurer::Status& st) { return st ? "" : st.error().message(); }

}  // namespace

TEST(Checkconf, AcceptsAndPassesThePathTrimmed) {
  FakeRunner runner;
  EXPECT_EQ(messageOf(bind::checkNamedConf(runner, " /etc/bind/named.conf\n")), "");
  ASSERT_EQ(runner.calls().size(), 1u);
  EXPECT_EQ(runner.calls()[0].program, "/usr/sbin/named-checkconf");
  EXPECT_EQ(runner.calls()[0].args, std::vector<std::string>{"/etc/bind/named.conf"});
  EXPECT_EQ(runner.calls()[0].options.deadline, 20s);
  EXPECT_EQ(messageOf(bind::checkNamedConfStrictly(runner, " \t")), "");
  EXPECT_TRUE(runner.calls()[1].args.empty());  // a blank path lets the checker use its default file
}

// What the configuration makes the checker load runs with named's rights,
// never root's: as its user, and in named's root with the one right to enter it.
TEST(Checkconf, RunsWithTheServersRights) {
  FakeRunner runner;
  (void)bind::checkNamedConf(runner, "/etc/bind/named.conf");
  (void)bind::checkNamedConf(runner, "/etc/named.conf", "/var/named/chroot");
  ASSERT_EQ(runner.calls().size(), 2u);
  for (const auto& call : runner.calls()) {
    ASSERT_TRUE(call.options.runAs.has_value()) << call.line();
    EXPECT_EQ(call.options.runAs->accounts, (std::vector<std::string>{"bind", "named"}));
  }
  EXPECT_FALSE(runner.calls()[0].options.runAs->mayChangeRoot);
  EXPECT_EQ(runner.calls()[1].args, (std::vector<std::string>{"-t", "/var/named/chroot", "/etc/named.conf"}));
  EXPECT_TRUE(runner.calls()[1].options.runAs->mayChangeRoot);
}

TEST(Checkconf, RejectionsAndTimeOutsInTheCheckersOwnWords) {
  FakeRunner runner;
  runner.answer("named-checkconf /etc/bind/named.conf",
                exited(1, "/etc/bind/named.conf:3: unknown option 'bogus'\n"));
  runner.answer("named-checkconf /x.conf", vodarurer::testutil::timedOut("partial"));
  const std::string want =
      "named-checkconf rejected the configuration: exit status 1: /etc/bind/named.conf:3: unknown option 'bogus'";
  EXPECT_EQ(messageOf(bind::checkNamedConf(runner, "/etc/bind/named.conf")), want);
  EXPECT_EQ(messageOf(bind::checkNamedConfStrictly(runner, "/etc/bind/named.conf")), want);
  auto slow = bind::runNamedCheckconf(runner, "/x.conf", 50ms, bind::checkerWording(50ms));
  ASSERT_TRUE(slow.verdict.has_value());
  EXPECT_EQ(messageOf(*slow.verdict), "named-checkconf timed out after 50ms");
  EXPECT_EQ(runner.calls().back().options.deadline, 50ms);
}

TEST(Checkconf, MissingCheckerPassesOnlyLeniently) {
  FakeRunner runner;
  runner.missing("named-checkconf");
  EXPECT_EQ(messageOf(bind::checkNamedConf(runner, "/etc/bind/named.conf")), "");
  auto strict = bind::checkNamedConfStrictly(runner, "/etc/bind/named.conf");
  ASSERT_FALSE(strict.has_value());
  EXPECT_EQ(strict.error().message(),
            "named-checkconf not found in PATH: exec: \"named-checkconf\": executable file not found in $PATH");
  ASSERT_NE(strict.error().cause(), nullptr);
  EXPECT_TRUE(runner.calls().empty());
}
