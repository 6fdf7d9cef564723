// `vodarurer status` run as the administrator and the monitoring system run
// it: against status files of each state of the daemon, in private mounts
// whose /run/gridmoor holds the file, as an unprivileged user.
#include <gtest/gtest.h>

#include <regex>

#include <fmt/format.h>

#include "status/rfc3339.h"
#include "testutil/process.h"
#include "testutil/tempdir.h"

using namespace vodarurer;
using namespace vodarurer::testutil;
using namespace std::chrono_literals;

namespace {

// The age is fixed when the text is built, while the command measures it later. Expected ages
// therefore allow one more second, as in [56]s for a file written 5 s ago.
std::string ago(std::chrono::seconds age) { return status::rfc3339(std::chrono::system_clock::now() - age); }

// A daemon with a 60 s interval that wrote its file 5 s ago; "@PID@" stands
// for its process.
std::string statusFile(const std::string& changes = "", std::chrono::seconds lastSync = 20s,
                       std::chrono::seconds updated = 5s) {
  // Doubled braces come out as single ones. The changes land right after the interval's comma, so
  // a non-empty value must start with a newline and end with a comma to keep the JSON valid.
  return fmt::format(R"({{
  "backend": "BIND",
  "holding_removals": false,
  "interval_seconds": 60,{}
  "last_sync_at": "{}",
  "listing_complete": true,
  "local_zones": 42,
  "mass_removal_held": false,
  "pid": @PID@,
  "slaves_covered": true,
  "started_at": "{}",
  "updated_at": "{}",
  "version": "2026.01.02.0304",
  "zones_pending_upload": 0
}}
)",
                     changes, ago(lastSync), ago(3600s), ago(updated));
}

class StatusCommand : public ::testing::Test {
 protected:
  TempDir dir;
  void SetUp() override {
    if (!runningAsRoot()) GTEST_SKIP() << "private mounts and another user need root";
  }

  // Runs `vodarurer status <args>` as nobody. The file (none when empty) is
  // put in place with @PID@ replaced by the id of a process that runs
  // meanwhile: for "daemon:<name>", one of that name that holds the
  // daemon's lock; for "gone", one that has ended; for any other name, one
  // of that name that holds no lock.
  ProcessResult status(const std::string& args, const std::string& file,
                       const std::string& process = "daemon:vodarurer") {
    std::string script = "d=" + shellQuote(dir.path()) + "\n";
    if (process == "gone") {
      script += "true & pid=$!; wait $pid\n";
    } else if (process.starts_with("daemon:")) {
      const std::string name = process.substr(7);
      script += "rm -f \"$d/locked\"; cp /usr/bin/perl \"$d/" + name + "\" || exit 97\n\"$d/" + name +
                "\" -e 'use Fcntl \":flock\"; open(my $f, \">\", \"/run/vodarurer.lock\") or exit 1;"
                " flock($f, LOCK_EX) or exit 1; $| = 1; print \"locked\\n\"; sleep 60' > \"$d/locked\" & pid=$!\n"
                "for _ in $(seq 500); do [ -s \"$d/locked\" ] && break; sleep 0.01; done\n";
    } else {
      // Named as asked only once the program's own name has replaced the shell's.
      script += "cp /bin/sleep \"$d/" + process + "\" || exit 97\n\"$d/" + process +
                "\" 60 & pid=$!\n"
                "for _ in $(seq 500); do [ \"$(cat /proc/$pid/comm)\" = " + process + " ] && break; sleep 0.01; done\n";
    }
    if (!file.empty()) {
      dir.write("status.json", file);
      script += "mkdir -p /run/gridmoor && "
                "sed \"s/@PID@/$pid/\" \"$d/status.json\" > /run/gridmoor/vodarurer-status.json\n";
    }
    script += "setpriv --reuid=65534 --regid=65534 --clear-groups " + shellQuote(programPath()) + " status " + args +
              "\nrc=$?; kill $pid 2>/dev/null; exit $rc\n";
    return runProgram(inPrivateMounts(script));
  }
};

}  // namespace

TEST_F(StatusCommand, SummarisesWhatTheDaemonLastWrote) {
  auto r = status("", statusFile(R"(
  "last_controller_error": "auth",
  "last_controller_error_at": ")" + ago(125s) + "\",",
                                  20s));
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.err, "");
  const std::string stamp = R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d)";
  // The error age of 125 s prints as 2m5s, or 2m6s if a second passes first; the start 3600 s ago
  // prints as 1h0m0s or slightly more.
  std::regex want("vodarurer 2026\\.01\\.02\\.0304, pid \\d+ \\(running\\), status written " + stamp +
                  " \\([56]s ago\\)\n"
                  "started:     " + stamp + " \\(1h0m\\d+s ago\\)\n"
                  "DNS engine:  BIND, 42 zones\n"
                  "listing:     complete, removals not held\n"
                  "last sync:   " + stamp + " \\(2[01]s ago\\)\n"
                  "controller:  last error auth at " + stamp + " \\(2m[56]s ago\\)\n"
                  "slaves:      covered\n");
  EXPECT_TRUE(std::regex_match(r.out, want)) << r.out;

  std::string incomplete = statusFile(R"(
  "activity": "uploading 420000 of 1000000 zones",)");
  // Both flags are flipped together: removals are held, and the incomplete listing is what the
  // output must name as the reason.
  incomplete = std::regex_replace(incomplete, std::regex(R"("listing_complete": true)"), R"("listing_complete": false)");
  incomplete = std::regex_replace(incomplete, std::regex(R"("holding_removals": false)"), R"("holding_removals": true)");
  // The pid belongs to a live process called "sleep", so it is reported as not running. Without
  // --check that does not change the exit status, which stays 0.
  auto held = status("", incomplete, "sleep");
  EXPECT_EQ(held.exitCode, 0) << held.err;
  EXPECT_NE(held.out.find(" (NOT running), "), std::string::npos) << held.out;
  EXPECT_NE(held.out.find("listing:     INCOMPLETE, removals HELD (listing incomplete)\n"), std::string::npos)
      << held.out;
  EXPECT_NE(held.out.find("upload:      uploading 420000 of 1000000 zones\n"), std::string::npos) << held.out;
}

TEST_F(StatusCommand, JsonIsTheFileAsItIs) {
  const std::string file = statusFile();
  auto r = status("--json", file);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  std::smatch pid;
  // The pid is chosen inside the script, so it is read back from the output and put into the
  // expected text. Everything else must match byte for byte, including the final newline.
  ASSERT_TRUE(std::regex_search(r.out, pid, std::regex(R"("pid": (\d+),)"))) << r.out;
  EXPECT_EQ(r.out, std::regex_replace(file, std::regex("@PID@"), pid[1].str()));

  // A missing file leaves standard output empty, so a reader of the JSON gets nothing rather than
  // half a document.
  auto missing = status("--json", "");
  EXPECT_EQ(missing.exitCode, 1);
  EXPECT_EQ(missing.out, "");
  EXPECT_EQ(missing.err, "status: open /run/gridmoor/vodarurer-status.json: no such file or directory\n");
}

// Each state the check tells apart, with the exit status Nagios, Icinga and
// Zabbix read. The ages are read back from a file written seconds before the
// check runs: a slow run (a loaded machine, a build with the sanitizers)
// may add a few of them.
TEST_F(StatusCommand, CheckFollowsTheMonitoringPluginsConvention) {
  struct Case {
    const char* name;
    std::string file;
    std::string process = "daemon:vodarurer";
    std::string args = "--check";
    int exit;
    std::string line;  // a regular expression for the part before the performance data
  } cases[] = {
      {"healthy", statusFile(), "daemon:vodarurer", "--check", 0, R"(VODARURER OK - BIND, 42 zones, last sync 2\ds ago)"},
      {"slaves not covered", std::regex_replace(statusFile(), std::regex(R"("slaves_covered": true)"),
                                                R"("slaves_covered": false)"),
       "daemon:vodarurer", "--check", 1, R"(VODARURER WARNING - slaves not covered; BIND, 42 zones, last sync 2\ds ago)"},
      {"removals held", std::regex_replace(statusFile(), std::regex(R"("holding_removals": false)"),
                                           R"("holding_removals": true)"),
       "daemon:vodarurer", "--check", 1, R"(VODARURER WARNING - removals held \(reason not recorded\); .*)"},
      {"sync four intervals ago", statusFile("", 240s), "daemon:vodarurer", "--check", 1,
       R"(VODARURER WARNING - last sync 4m\ds ago \(more than 3 intervals\); BIND, 42 zones)"},
      {"a wider threshold", statusFile("", 240s), "daemon:vodarurer", "--check --warning 5 --critical 8", 0,
       R"(VODARURER OK - BIND, 42 zones, last sync 4m\ds ago)"},
      {"sync eleven intervals ago", statusFile("", 660s), "daemon:vodarurer", "--check", 2,
       R"(VODARURER CRITICAL - last sync 11m\ds ago \(more than 10 intervals\); BIND, 42 zones)"},
      {"daemon gone", statusFile(), "gone", "--check", 2,
       R"(VODARURER CRITICAL - daemon not running \(pid \d+\); BIND, 42 zones, last sync 2\ds ago)"},
      {"its number taken by another program", statusFile(), "sleep", "--check", 2,
       R"(VODARURER CRITICAL - daemon not running \(pid \d+\); .*)"},
      {"its number taken by a program of its name", statusFile(), "vodarurer", "--check", 2,
       R"(VODARURER CRITICAL - daemon not running \(pid \d+\); .*)"},
      {"the daemon installed under another name", statusFile(), "daemon:dns-agent", "--check", 0,
       R"(VODARURER OK - BIND, 42 zones, last sync 2\ds ago)"},
      {"alive, but its file stale: hung", statusFile("", 20s, 400s), "daemon:vodarurer", "--check", 2,
       R"(VODARURER CRITICAL - daemon running but its status file not updated for 6m4\ds \(more than 5 intervals )"
       R"(of 1m0s\): hung\?)"},
      {"missing", "", "daemon:vodarurer", "--check", 3,
       "VODARURER UNKNOWN - status file unreadable: open /run/gridmoor/vodarurer-status.json: no such file or "
       "directory"},
      {"damaged", "{\"pid\": 3", "daemon:vodarurer", "--check", 3,
       "VODARURER UNKNOWN - /run/gridmoor/vodarurer-status.json: status file is not JSON"},
      {"thresholds the wrong way round", statusFile(), "daemon:vodarurer", "--check --warning 10 --critical 3", 3,
       R"(VODARURER UNKNOWN - --warning \(10\) must be at least 1 and below --critical \(3\))"},
  };
  for (const auto& c : cases) {
    auto r = status(c.args, c.file, c.process);
    EXPECT_EQ(r.exitCode, c.exit) << c.name << "\n" << r.out << r.err;
    EXPECT_EQ(r.err, "") << c.name;
    ASSERT_TRUE(r.out.ends_with("\n")) << c.name;
    EXPECT_EQ(r.out.find('\n'), r.out.size() - 1) << c.name << ": one line\n" << r.out;
    const std::string head = r.out.substr(0, std::min(r.out.find(" | "), r.out.size() - 1));
    EXPECT_TRUE(std::regex_match(head, std::regex(c.line))) << c.name << "\n" << r.out;
  }
}

TEST_F(StatusCommand, BadFlagsAreUnknownToMonitoring) {
  auto check = status("--check --nonsense", statusFile());
  // With --check a bad flag ends with 3, UNKNOWN. The usual 2 for a usage error, as in the plain
  // call below, would be read as CRITICAL.
  EXPECT_EQ(check.exitCode, 3);
  EXPECT_TRUE(check.err.starts_with("flag provided but not defined: -nonsense\nUsage: vodarurer status ")) << check.err;

  auto plain = status("extra", statusFile());
  EXPECT_EQ(plain.exitCode, 2);
  EXPECT_TRUE(plain.err.starts_with("status: unexpected argument \"extra\"\n")) << plain.err;

  // Help is printed on standard error and succeeds without any status file in place.
  auto help = status("--help", "");
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_NE(help.err.find("  -critical int\n"), std::string::npos) << help.err;
}

// Only "status" is a command word: any other unknown word is ignored and the
// daemon starts, which asks for root first.
TEST_F(StatusCommand, OtherWordsStillStartTheDaemon) {
  // Started directly, since the refusal comes before any status file matters. Getting the root
  // message rather than a status error shows that the word was not taken as a command.
  auto daemon =
      runProgram({"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", programPath(), "statistics"});
  EXPECT_EQ(daemon.exitCode, 1);
  EXPECT_EQ(daemon.out, "");
  EXPECT_EQ(daemon.err, "gridmoor requires root (current user: nobody). Try running with sudo.\n");
}
