#include "dns/checkconf/checkconf.h"

#include <gtest/gtest.h>

#include <thread>

namespace checkconf = vodarurer::dns::checkconf;
using namespace std::chrono_literals;
using vodarurer::Error;
using vodarurer::Result;
using vodarurer::support::CommandResult;

namespace {

// Replaces the lookup and the runner for one test and records the call.
class FakeChecker {
 public:
  FakeChecker(bool installed, std::function<CommandResult()> outcome) : outcome_(std::move(outcome)) {
    savedLookup_ = checkconf::lookupProgram;
    savedRun_ = checkconf::runProgram;
    savedDeadline_ = checkconf::checkDeadline;
    checkconf::lookupProgram = [installed](const std::string& name) -> Result<std::string> {
      if (!installed) return vodarurer::fail("exec: \"" + name + "\": executable file not found in $PATH");
      return "/usr/bin/" + name;
    };
    checkconf::runProgram = [this](std::chrono::milliseconds deadline, const std::string& program,
                                   const std::vector<std::string>& args) {
      this->deadline = deadline;
      this->program = program;
      this->args = args;
      calls++;
      return outcome_();
    };
  }
  ~FakeChecker() {
    checkconf::lookupProgram = savedLookup_;
    checkconf::runProgram = savedRun_;
    checkconf::checkDeadline = savedDeadline_;
  }

  int calls = 0;
  std::chrono::milliseconds deadline{};
  std::string program;
  std::vector<std::string> args;

 private:
  std::function<CommandResult()> outcome_;
  decltype(checkconf::lookupProgram) savedLookup_;
  decltype(checkconf::runProgram) savedRun_;
  std::chrono::milliseconds savedDeadline_;
};

CommandResult exited(int status, std::string output) {
  CommandResult r;
  r.started = true;
  r.output = std::move(output);
  if (status != 0) r.error = Error("exit status " + std::to_string(status));
  return r;
}

std::string messageOf(const vodarurer::Status& st) { return st ? "" : st.error().message(); }

}  // namespace

TEST(Checkconf, AcceptsAndPassesThePathTrimmed) {
  FakeChecker fake(true, [] { return exited(0, ""); });
  EXPECT_EQ(messageOf(checkconf::Run(" /etc/bind/named.conf\n")), "");
  EXPECT_EQ(fake.program, "/usr/bin/named-checkconf");
  EXPECT_EQ(fake.args, std::vector<std::string>{"/etc/bind/named.conf"});
  EXPECT_EQ(fake.deadline, 20s);
  EXPECT_EQ(messageOf(checkconf::RunStrict(" \t")), "");
  EXPECT_TRUE(fake.args.empty());  // a blank path lets the checker use its default file
}

TEST(Checkconf, RejectionCarriesStatusAndTrimmedOutput) {
  FakeChecker fake(true, [] { return exited(1, "/etc/bind/named.conf:3: unknown option 'bogus'\n"); });
  const std::string want =
      "named-checkconf rejected the configuration: exit status 1: /etc/bind/named.conf:3: unknown option 'bogus'";
  EXPECT_EQ(messageOf(checkconf::Run("/etc/bind/named.conf")), want);
  EXPECT_EQ(messageOf(checkconf::RunStrict("/etc/bind/named.conf")), want);
}

TEST(Checkconf, MissingCheckerPassesOnlyLeniently) {
  FakeChecker fake(false, [] { return exited(0, ""); });
  EXPECT_EQ(messageOf(checkconf::Run("/etc/bind/named.conf")), "");
  auto strict = checkconf::RunStrict("/etc/bind/named.conf");
  ASSERT_FALSE(strict.has_value());
  EXPECT_EQ(strict.error().message(),
            "named-checkconf not found in PATH: exec: \"named-checkconf\": executable file not found in $PATH");
  ASSERT_NE(strict.error().cause(), nullptr);
  EXPECT_EQ(fake.calls, 0);
}

TEST(Checkconf, FailureAfterTheDeadlineIsATimeOut) {
  FakeChecker fake(true, [] {
    std::this_thread::sleep_for(60ms);
    return exited(1, "partial");  // stopped by the runner, whatever it reports
  });
  checkconf::checkDeadline = 50ms;
  EXPECT_EQ(messageOf(checkconf::Run("/x.conf")), "named-checkconf timed out after 50ms");
  EXPECT_EQ(fake.deadline, 50ms);
}
