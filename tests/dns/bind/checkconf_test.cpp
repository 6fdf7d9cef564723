/*
 * Checks how the BIND configuration checker is called and how its answer becomes a status. A fake
 * runner stands in for the process: a test scripts an answer where it needs something other than
 * success, makes the call, then reads back the recorded arguments and options. The lenient and the
 * strict check share their rejection message and part ways when the program is missing.
 */
#include "dns/bind/checkconf.h"

#include <gtest/gtest.h>

#include "testutil/fake_runner.h"

namespace bind = vodarurer::dns::bind;
using namespace std::chrono_literals;
using vodarurer::testutil::exited;
using vodarurer::testutil::FakeRunner;

namespace {

// Success becomes the empty string, so comparing with "" tests for success, and a failed
// comparison prints the error text.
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
// never root's: as the running named's own user (root's, with no
// capability left, when named runs as root), else as BIND's usual account;
// in named's root with the one right to enter it.
TEST(Checkconf, RunsWithTheServersRights) {
  using vodarurer::support::Account;
  const Account named{.name = "named", .uid = 25, .gid = 25, .groups = {25, 7}};
  const Account root{.name = "root", .uid = 0, .gid = 0, .groups = {0}};
  struct Case {
    bind::NamedPlaces server;
    std::vector<std::string> args;
  };
  // The -t option and its folder come before the configuration path. The path itself is passed
  // unchanged and is not prefixed with the root.
  const Case cases[] = {
      {{}, {"/etc/named.conf"}},
      {{.root = "/var/named/chroot"}, {"-t", "/var/named/chroot", "/etc/named.conf"}},
      {{.runsAs = named}, {"/etc/named.conf"}},
      {{.root = "/var/named/chroot", .runsAs = root}, {"-t", "/var/named/chroot", "/etc/named.conf"}},
  };
  for (const auto& c : cases) {
    FakeRunner runner;
    (void)bind::checkNamedConf(runner, "/etc/named.conf", c.server);
    ASSERT_EQ(runner.calls().size(), 1u);
    const auto& call = runner.calls()[0];
    EXPECT_EQ(call.args, c.args);
    ASSERT_TRUE(call.options.runAs.has_value()) << call.line();
    EXPECT_EQ(call.options.runAs->accounts, (std::vector<std::string>{"bind", "named"}));
    EXPECT_EQ(call.options.runAs->account, c.server.runsAs) << call.line();
    // The two rows with /var/named/chroot must carry this right. The row that gives named's
    // account and no other root must not.
    EXPECT_EQ(call.options.runAs->mayChangeRoot, c.server.root != "/") << call.line();
  }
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
  // The limit is given twice, once for the run and once for the wording that quotes it, so both
  // have to be the same value. The "partial" output left before the limit does not appear in the
  // message.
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
  // The lookup fails before anything is started, so neither check leaves a recorded call.
  EXPECT_TRUE(runner.calls().empty());
}
