#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <regex>
#include <sstream>

#include "cmd/entry.h"
#include "testutil/free_port.h"
#include "testutil/net_fixtures.h"
#include "testutil/process.h"
#include "testutil/tempdir.h"

using namespace vodarurer::testutil;

namespace {

// Takes the expected usage from the program's own printer, so a reworded option does not break
// these tests; only where and when it is printed is checked.
std::string usageText() {
  std::ostringstream usage;
  vodarurer::cmd::printAgentUsage(usage, programPath());
  return usage.str();
}

// The same arguments run as an unprivileged user.
std::vector<std::string> asNobody(std::vector<std::string> argv) {
  // setpriv switches the ids and then executes the program in its place, so the exit status and
  // output are the program's. Without --clear-groups root's supplementary groups would stay.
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
  // The error and the usage are compared as plain text, so the usage needs no regex escaping; only
  // the rest, which carries a time, goes through a pattern.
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
  // With -v the version line still comes out first, but the refusal and exit status are those of a
  // plain start.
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
  ProcessResult run(const std::string& args, const std::string& env = "") {
    std::string script = "cd " + shellQuote(dir.path()) + " && " + env + shellQuote(programPath()) + " " + args +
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
  EXPECT_EQ(r.out.substr(0, logStart), "rc=78\n");
  std::string logged = r.out.substr(logStart + 8);
  std::vector<std::string> want{
      "[config] fixed permissions on vodarurer.conf: 644 -> 0600",
      "[compat] DAEMONIZE=TRUE is deprecated and ignored in systemd mode",
      "[config] Using: " + conf,
      "config: TOKEN is not set — edit vodarurer.conf and restart",
  };
  EXPECT_EQ(bodies(r.err), want);
  EXPECT_EQ(bodies(logged), want);

  // Under systemd the log goes to its file only; the line that ends the
  // start-up also reaches the journal through standard error.
  auto service = run("-c vodarurer.conf", "INVOCATION_ID=0123 ");
  EXPECT_NE(service.out.find("rc=78\n"), std::string::npos) << service.out;
  EXPECT_EQ(bodies(service.out.substr(0, service.out.find("--- log\n"))), std::vector<std::string>{});
  EXPECT_EQ(bodies(service.err), std::vector<std::string>{want.back()}) << service.err;
}

TEST_F(RootStartup, DnsCommandsGetTheirUsageError) {
  dir.write("vodarurer.conf", "token=t\n", 0600);
  auto r = run("-c vodarurer.conf dns");
  EXPECT_NE(r.out.find("rc=1\n"), std::string::npos);
  EXPECT_NE(r.err.find("dns command failed: usage: mooragent dns <zones|check|rndc> ...\n"), std::string::npos) << r.err;
}

TEST_F(RootStartup, NoConfigurationAnywhere) {
  auto r = run("-c missing.conf");
  EXPECT_NE(r.out.find("rc=78\n"), std::string::npos) << r.out;
  // /etc may hold a configuration on a developer's machine; only check the form.
  EXPECT_NE(r.err.find(" load config: "), std::string::npos) << r.err;
}

TEST_F(RootStartup, VerboseReportsWhatItCanAndAlwaysEndsWell) {
  const std::string controller = "127.0.0.1:" + std::to_string(freeLoopbackPort());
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

// Another user plants a configuration where the search finds it first (the
// working folder root runs in, a path in VODARURER_CONFIG), naming a program
// of its own as rndc. It is refused by name, never taken over, and the
// program never runs.
TEST_F(RootStartup, AConfigurationAnotherUserPlantedIsNeverUsed) {
  const std::string home = dir.file("home");
  ASSERT_TRUE(std::filesystem::create_directory(home));
  ASSERT_EQ(::chown(home.c_str(), 65534, 65534), 0);
  const std::string marker = home + "/ran-as";
  const std::string plant = "cd " + shellQuote(home) + " && printf '#!/bin/sh\\nid -u > " + marker +
                            "\\n' > rndc && chmod 755 rndc && printf 'token=t\\nrndc_path=" + home +
                            "/rndc\\n' > vodarurer.conf && chmod 600 vodarurer.conf";
  auto planted = runProgram(inPrivateMounts(
      "setpriv --reuid=65534 --regid=65534 --clear-groups sh -c " + shellQuote(plant)));
  ASSERT_EQ(planted.exitCode, 0) << planted.err;

  struct Case {
    std::string env, named;
  };
  for (const auto& c : {Case{"", "vodarurer.conf"}, Case{"VODARURER_CONFIG=" + home + "/vodarurer.conf ",
                                                          home + "/vodarurer.conf"}}) {
    auto r = runProgram(inPrivateMounts("cd " + shellQuote(home) + " && " + c.env + shellQuote(programPath()) +
                                        " dns rndc status; echo \"rc=$?\""));
    EXPECT_NE(r.out.find("rc=1\n"), std::string::npos) << c.named << "\n" << r.out << r.err;
    EXPECT_NE(r.err.find("load config: refusing config path \"" + c.named +
                         "\": owned by uid 65534, not root — a file another user owns is never used as root's "
                         "configuration\n"),
              std::string::npos)
        << r.out << r.err;
    EXPECT_FALSE(std::filesystem::exists(marker)) << "rndc_path ran as " << readAll(marker);
    struct stat st {};
    ASSERT_EQ(::stat((home + "/vodarurer.conf").c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 65534u) << "never taken over";
  }
}

// A user of the log folder's group puts a FIFO where the log goes. Start-up
// and the dns commands refuse it at once instead of waiting for a reader.
TEST_F(RootStartup, AFIFOAtTheLogPathHoldsNothing) {
  dir.write("vodarurer.conf", "token=t\nnamed_conf_path=" + dir.write("named.conf", "") + "\n", 0600);
  const std::string plant = "chgrp 65534 /var/log && chmod 0775 /var/log && "
                            "setpriv --reuid=65534 --regid=65534 --clear-groups mkfifo -m 0666 /var/log/vodarurer.log";
  for (const std::string args : {"-c vodarurer.conf dns zones list", "-c vodarurer.conf"}) {
    auto r = runProgram(inPrivateMounts(plant + " && cd " + shellQuote(dir.path()) + " && timeout 20 " +
                                        shellQuote(programPath()) + " " + args + "; echo \"rc=$?\""));
    EXPECT_EQ(r.out, "rc=1\n") << args << "\n" << r.err;
    EXPECT_NE(r.err.find("open /var/log/vodarurer.log: refusing to write the log to something other than a file\n"),
              std::string::npos)
        << args << "\n" << r.err;
  }
}

// The daemon holds the controller's token. Stopped with SIGABRT (as the
// service manager's watchdog stops it) where core dumps are on, it leaves
// no core behind.
TEST_F(RootStartup, AnAbortedDaemonLeavesNoCore) {
  dir.write("vodarurer.conf", "token=secret-token-for-the-test\ncontroller_url=127.0.0.1:1\nnamed_conf_path=" +
                                  dir.write("named.conf", "") + "\n",
            0600);
  auto r = runProgram(inPrivateMounts(
      "cd " + shellQuote(dir.path()) + " && ulimit -c unlimited && (" + shellQuote(programPath()) +
      " -c vodarurer.conf >/dev/null 2>&1 & pid=$!; for i in $(seq 100); do [ -e /run/vodarurer.lock ] && break; "
      "sleep 0.1; done; [ -e /run/vodarurer.lock ] || echo 'no daemon'; kill -ABRT $pid; wait $pid; "
      "echo \"status=$?\")"));
  EXPECT_EQ(r.out, "status=134\n") << r.err;  // 128 + SIGABRT
  for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
    EXPECT_FALSE(e.path().filename().string().starts_with("core")) << e.path();
  }
}
