#include <gtest/gtest.h>

#include <regex>
#include <sstream>

#include "cmd/entry.h"
#include "testutil/net_fixtures.h"
#include "testutil/process.h"
#include "testutil/tempdir.h"

using namespace vodarurer::testutil;

namespace {

std::string usageText() {
  std::ostringstream usage;
  vodarurer::cmd::printAgentUsage(usage, programPath());
  return usage.str();
}

// The same arguments run as an unprivileged user.
std::vector<std::string> asNobody(std::vector<std::string> argv) {
  argv.insert(argv.begin(), {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"});
  return argv;
}

const std::regex kVersionLine(R"(vodarurer \d{4}\.\d\d\.\d\d\.\d{4} \(built \d{4}-\d\d-\d\dT\d\d:\d\d:\d\d, commit \w+\)\n)");

}  // namespace

TEST(Program, HelpWinsOverVersion) {
  auto r = runProgram({programPath(), "-h", "-version"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, usageText());
}

TEST(Program, VersionNeedsNoRoot) {
  if (!runningAsRoot()) GTEST_SKIP() << "needs root to switch to another user";
  for (const char* flag : {"--version", "-version"}) {
    auto r = runProgram(asNobody({programPath(), flag}));
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(std::regex_match(r.out, kVersionLine)) << r.out;
    EXPECT_EQ(r.err, "");
  }
}

TEST(Program, UnknownFlag) {
  auto r = runProgram({programPath(), "-x"});
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_EQ(r.out, "");
  std::string head = "flag provided but not defined: -x\n" + usageText();
  ASSERT_TRUE(r.err.starts_with(head)) << r.err;
  EXPECT_TRUE(std::regex_match(r.err.substr(head.size()),
                               std::regex(R"(\d{4}/\d\d/\d\d \d\d:\d\d:\d\d invalid flags: flag provided but not defined: -x\n)")))
      << r.err;
}

TEST(Program, RootIsRequired) {
  if (!runningAsRoot()) GTEST_SKIP() << "needs root to switch to another user";
  auto daemon = runProgram(asNobody({programPath()}));
  EXPECT_EQ(daemon.exitCode, 1);
  EXPECT_EQ(daemon.err, "gridmoor requires root (current user: nobody). Try running with sudo.\n");

  auto verbose = runProgram(asNobody({programPath(), "-v"}));
  EXPECT_EQ(verbose.exitCode, 1);
  EXPECT_TRUE(std::regex_match(verbose.out, kVersionLine));
  EXPECT_EQ(verbose.err, daemon.err);
}

// Start-ups as root in a private mount namespace; the log file is printed
// after the run so the test can compare it with what the process said.
class RootStartup : public ::testing::Test {
 protected:
  TempDir dir;
  void SetUp() override {
    if (!runningAsRoot()) GTEST_SKIP() << "needs root";
  }
  ProcessResult run(const std::string& args) {
    std::string script = "cd " + shellQuote(dir.path()) + " && " + shellQuote(programPath()) + " " + args +
                         "; echo \"rc=$?\"; echo '--- log'; cat /var/log/vodarurer.log";
    return runProgram(inPrivateMounts(script));
  }
  // Log lines without their time prefix.
  static std::vector<std::string> bodies(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
      if (line.size() > 20 && std::regex_match(line.substr(0, 20), std::regex(R"(\d{4}/\d\d/\d\d \d\d:\d\d:\d\d )"))) {
        out.push_back(line.substr(20));
      }
    }
    return out;
  }
};

TEST_F(RootStartup, MissingTokenStopsTheDaemon) {
  std::string conf = dir.write("vodarurer.conf", "controller_url=ctrl.example\nDAEMONIZE=true\npdnsutil_path=/usr/bin/pdnsutil\n", 0644);
  auto r = run("-c vodarurer.conf");
  auto logStart = r.out.find("--- log\n");
  ASSERT_NE(logStart, std::string::npos) << r.out << r.err;
  // The log lines go to standard error and the log file; nothing else is said.
  EXPECT_EQ(r.out.substr(0, logStart), "rc=1\n");
  std::string logged = r.out.substr(logStart + 8);
  std::vector<std::string> want{
      "[config] fixed permissions on vodarurer.conf: 644 -> 0600",
      "[compat] DAEMONIZE=TRUE is deprecated and ignored in systemd mode",
      "[config] Using: " + conf,
      "config: TOKEN is not set — edit vodarurer.conf and restart",
  };
  EXPECT_EQ(bodies(r.err), want);
  EXPECT_EQ(bodies(logged), want);
}

TEST_F(RootStartup, DnsCommandsGetTheirUsageError) {
  dir.write("vodarurer.conf", "token=t\n", 0600);
  auto r = run("-c vodarurer.conf dns");
  EXPECT_NE(r.out.find("rc=1\n"), std::string::npos);
  EXPECT_NE(r.err.find("dns command failed: usage: mooragent dns <zones|check|rndc> ...\n"), std::string::npos) << r.err;
}

TEST_F(RootStartup, NoConfigurationAnywhere) {
  auto r = run("-c missing.conf");
  EXPECT_NE(r.out.find("rc=1\n"), std::string::npos);
  // /etc may hold a configuration on a developer's machine; only check the form.
  EXPECT_NE(r.err.find(" load config: "), std::string::npos) << r.err;
}

TEST_F(RootStartup, VerboseReportsWhatItCanAndAlwaysEndsWell) {
  const std::string controller = "127.0.0.1:" + std::to_string(unusedPort());
  dir.write("v.conf", "controller_url=" + controller + "\ntoken=t\ndns_server=pdns\npdnsutil_path=/usr/bin/pdnsutil\n",
            0600);
  auto r = runProgram({"sh", "-c", "cd " + shellQuote(dir.path()) + " && exec " + shellQuote(programPath()) +
                                       " -v -c v.conf"});
  EXPECT_EQ(r.exitCode, 0);
  std::regex want(
      R"(vodarurer \S+ \(built \S+, commit \w+\)\n)"
      "Config: " + dir.file("v.conf") + "\n\n"
      "DNS Backend: PowerDNS\n"
      "  pdns_server process: (NOT )?running\n\n"
      "Gridmoor Controller:\n"
      "  Host: " + controller + "\n"
      "  Token: from the configuration file\n"
      // The port is no part of the name looked up; nothing listens there,
      // which the next line says in the daemon's words.
      "  IP: 127.0.0.1\n"
      "  HTTPS: NOT reachable\n"
      "    \\[connect\\] " + controller + " refused connection on port " + controller.substr(10) +
      " — is the controller running\\?\n"
      // Without the controller's slave list the report has no nodes.
      "\n  DNS Health Check \\(POWERDNS\\)\n[^]*"
      "  Node IPs: \\(none available — skipping IP checks\\)\n[^]*\n\n");
  EXPECT_TRUE(std::regex_match(r.out, want)) << r.out;

  auto none = runProgram({"sh", "-c", "cd " + shellQuote(dir.path()) + " && exec " + shellQuote(programPath()) +
                                          " -v -c missing.conf"});
  EXPECT_EQ(none.exitCode, 0);
  EXPECT_NE(none.out.find("\nConfig: could not load ("), std::string::npos) << none.out;
}
