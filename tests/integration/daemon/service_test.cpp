// The daemon under a service manager: notifications as systemd reads them,
// the metrics file as Prometheus reads it, and log rotation as logrotate
// does it with the packaged configuration.
#include <signal.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <set>
#include <sstream>

#include <fmt/format.h>

#include "testutil/daemon_harness.h"
#include "testutil/notify_socket.h"
#include "testutil/private_network.h"

using namespace std::chrono_literals;
using namespace vodarurer;
using namespace vodarurer::testutil;

namespace {

// When SetUp skips, GoogleTest does not run the test body, so without root no daemon is started.
class Service : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!runningAsRoot()) GTEST_SKIP() << "the daemon runs as root in a private mount namespace";
  }
};

// Cuts the first 20 characters, the length of a prefix such as "2025-03-15 10:00:00 ", so that
// lines compare by message alone. A line of 20 characters or fewer stays whole, as substr(20)
// throws on anything shorter than 20.
std::vector<std::string> messagesOf(const std::string& logText) {
  std::vector<std::string> out;
  std::istringstream in(logText);
  for (std::string line; std::getline(in, line);) out.push_back(line.size() > 20 ? line.substr(20) : line);
  return out;
}

}  // namespace

TEST_F(Service, TellsTheServiceManagerReadyStatusWatchdogAndStopping) {
  TempDir sockets;
  // Made before the harness because its path goes into the daemon's environment. Locals are
  // destroyed in reverse order, so it also outlives the harness.
  NotifySocket manager(sockets.file("notify"));
  // Ticks every 3 s; the watchdog wants feeding every second, so the wait
  // between two ticks must feed it too.
  DaemonHarness h(zonesConf({"a.example", "b.example", "c.example"}),
                  {.interval = 3, .env = {"NOTIFY_SOCKET=" + manager.path(), "WATCHDOG_USEC=1000000"}});
  auto& daemon = h.start();

  std::vector<std::string> heard;
  // Collects messages until done() holds, or gives up after about 30 s. done() runs only after a
  // message has been added, so it may use heard.back() without checking for an empty list.
  auto listen = [&](auto done) {
    for (auto deadline = std::chrono::steady_clock::now() + 30s; std::chrono::steady_clock::now() < deadline;) {
      if (auto m = manager.receive(1s)) {
        heard.push_back(*m);
        if (done()) return true;
      }
    }
    return false;
  };
  auto count = [&](const std::string& prefix) {
    return std::count_if(heard.begin(), heard.end(), [&](const std::string& m) { return m.starts_with(prefix); });
  };
  // Stopping at the second status leaves in heard everything sent between two ticks, which the
  // watchdog count below needs.
  ASSERT_TRUE(listen([&] { return count("STATUS=") == 2; })) << h.output();
  daemon.signal(SIGTERM);
  ASSERT_TRUE(listen([&] { return heard.back() == "STOPPING=1"; })) << h.output();
  EXPECT_EQ(daemon.wait(20s), 0);

  auto ready = std::find(heard.begin(), heard.end(), "READY=1");
  // Two STATUS messages were counted above, so this search and the one for the second status both
  // find one and can be dereferenced.
  auto firstStatus = std::find_if(heard.begin(), heard.end(), [](auto& m) { return m.starts_with("STATUS="); });
  ASSERT_NE(ready, heard.end());
  EXPECT_LT(ready, firstStatus) << "ready before the first tick's status";
  EXPECT_EQ(count("READY=1"), 1);
  static const std::regex status(
      R"(STATUS=BIND: 3 zones, last sync \d{4}-\d\d-\d\d \d\d:\d\d:\d\d, not holding removals, no controller errors)");
  EXPECT_TRUE(std::regex_match(*firstStatus, status)) << *firstStatus;

  // Between two ticks 3 s apart the loop waits, and keeps the watchdog fed.
  auto secondStatus = std::find_if(firstStatus + 1, heard.end(), [](auto& m) { return m.starts_with("STATUS="); });
  // WATCHDOG_USEC=1000000 is one second. One message a second would give about three between ticks
  // 3 s apart, so four or more shows the daemon feeding it faster than the limit demands.
  EXPECT_GE(std::count(firstStatus, secondStatus, "WATCHDOG=1"), 4);
  EXPECT_EQ(heard.back(), "STOPPING=1");
}

TEST_F(Service, EveryTickWritesMetricsThatPromtoolAccepts) {
  TempDir collector;  // node exporter's textfile directory
  const std::string file = collector.file("vodarurer.prom");
  DaemonHarness metered(zonesConf({"a.example", "b.example"}), {.extraConfig = "metrics_file=" + file + "\n"});
  // One refused heartbeat is what puts the auth error counter in the file, at exactly 1.
  metered.controller()->script("/api/last_seen", mock::statusReply(401));
  metered.start();
  ASSERT_TRUE(metered.waitFor([&] {
    std::string text = readAll(file);
    return text.find("vodarurer_local_zones 2\n") != std::string::npos &&
           text.find("vodarurer_controller_errors_total{kind=\"auth\"} 1\n") != std::string::npos;
  })) << readAll(file) << metered.output();
  // The next tick re-uploads everything after the failed heartbeat.
  ASSERT_TRUE(metered.waitTicks(2));

  std::string text = readAll(file);
  // The path is passed as $0 rather than pasted into the script, so it needs no quoting. Standard
  // error is merged in, so that the check for empty output below also catches complaints printed
  // there.
  auto check = runProgram({"sh", "-c", "promtool check metrics < \"$0\" 2>&1", file});
  EXPECT_EQ(check.exitCode, 0) << check.out << text;
  EXPECT_EQ(check.out, "") << text;
  // Two zones uploaded at first and both again after the refused heartbeat make 2 + 2 = 4. The
  // newline ending each sample keeps "4" from matching a longer number such as 40.
  for (const char* sample : {"vodarurer_zones_uploaded_total 4\n", "vodarurer_listing_complete 1\n",
                             "vodarurer_removals_held 0\n", "vodarurer_slaves_covered 1\n"}) {
    EXPECT_NE(text.find(sample), std::string::npos) << sample << text;
  }
  // The expected labels come from the program's own -version output, so the test holds for
  // whichever build it runs against.
  auto version = runProgram({programPath(), "-version"});
  // The matches point into version.out, so version has to live as long as m is used.
  std::smatch m;
  ASSERT_TRUE(std::regex_search(version.out, m, std::regex(R"(^vodarurer (\S+) \(built \S+, commit (\w+)\))")));
  EXPECT_NE(text.find("vodarurer_build_info{commit=\"" + m[2].str() + "\",version=\"" + m[1].str() + "\"} 1\n"),
            std::string::npos)
      << text;
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  // Others need read permission because the collector may run as a different user from the daemon.
  // The mask drops the file type bits that st_mode also carries.
  EXPECT_EQ(st.st_mode & 0777, 0644u);
}

// The shipped alert rules and dashboard query only what the daemon writes:
// every metric name they use is one of a real metrics file, with a tick, a
// controller error and a round of the propagation check behind it (in a
// network of the test's own, where the slave answers nothing).
TEST_F(Service, TheAlertRulesAndTheDashboardUseOnlyMetricsTheDaemonWrites) {
  // Comes before the harness so that the daemon is started inside this network.
  PrivateNetwork net;
  if (!net.entered()) GTEST_SKIP() << net.why();
  TempDir collector;
  const std::string file = collector.file("vodarurer.prom");
  DaemonHarness h(zonesConf({"a.example"}),
                  {.extraConfig = "metrics_file=" + file + "\n", .checkPropagation = true});
  h.controller()->script("/api/last_seen", mock::statusReply(401));
  h.controller()->setSlaveIPs({"127.0.0.2"});
  h.start();
  // Waits for both samples, since a metric with nothing behind it yet could be missing from the
  // file and its name would then count as unknown.
  ASSERT_TRUE(h.waitFor([&] {
    const std::string text = readAll(file);
    return text.find("vodarurer_controller_errors_total{kind=\"auth\"} 1\n") != std::string::npos &&
           text.find("vodarurer_propagation_zones{") != std::string::npos;
  })) << h.output();
  ASSERT_TRUE(h.waitTicks(1)) << h.output();

  const std::string text = readAll(file);
  std::set<std::string> written;
  // With multiline, ^ matches at each line start, so "# HELP" and "# TYPE" lines are passed over.
  // The brace or space ends the name: vodarurer_controller_errors_total{kind="auth"} 1 gives
  // vodarurer_controller_errors_total.
  static const std::regex sample(R"(^(vodarurer_\w+)[{ ])", std::regex::multiline);
  for (std::sregex_iterator it(text.begin(), text.end(), sample), end; it != end; ++it) written.insert((*it)[1]);
  // Unlike the pattern for samples, this one finds a name anywhere in a line, as queries have them
  // inside functions and operators.
  static const std::regex used(R"(\b(vodarurer_\w+))");
  for (const char* shipped : {"vodarurer-alerts.yml", "vodarurer-dashboard.json"}) {
    const std::string queries = readAll(std::string(VODARURER_SOURCE_DIR "/monitoring/") + shipped);
    std::set<std::string> names;
    for (std::sregex_iterator it(queries.begin(), queries.end(), used), end; it != end; ++it) names.insert((*it)[1]);
    // Without a minimum, a file that was empty or no longer matched the pattern would pass,
    // because the loop below would have nothing to check.
    EXPECT_GE(names.size(), 8u) << shipped;
    for (const auto& name : names) EXPECT_TRUE(written.contains(name)) << shipped << " uses " << name << "\n" << text;
  }
}

TEST_F(Service, RotatingThePackagedWayWhileTheDaemonWritesLosesNoLine) {
  DaemonHarness h(zonesConf({"a.example"}));
  const std::string& d = h.dir().path();
  // systemctl as logrotate's postrotate calls it: record the call, signal the daemon.
  h.dir().write("systemctl",
                "#!/bin/sh\necho \"$*\" >>" + shellQuote(d + "/systemctl.calls") + "\nkill -HUP \"$(cat " +
                    shellQuote(d + "/run/vodarurer.lock") + ")\"\n",
                0755);
  const std::string conf = VODARURER_SOURCE_DIR "/packaging/vodarurer.logrotate";
  // Exit status 97 tells a failed mount from a failure of logrotate itself. -f rotates even when
  // none is due, and -s keeps logrotate's state in the test's folder instead of the machine's.
  const std::string rotate = fmt::format(
      "mount --bind {0}/log /var/log && mount --bind {0}/systemctl $(command -v systemctl) || exit 97\n"
      "exec logrotate -f -s {0}/logrotate.state {1}\n",
      shellQuote(d), shellQuote(conf));
  // A quiet daemon logs nothing on a tick where nothing changes: refused
  // heartbeats and slave lists make every tick log.
  h.controller()->script("/api/last_seen", mock::statusReply(401), 100000);
  h.controller()->script("/api/zones/nodes_ips/raw", mock::statusReply(401), 100000);
  auto& daemon = h.start();
  ASSERT_TRUE(h.waitTicks(2)) << h.output();
  // Tied to the file names read below: three rotations leave .1, .2.gz and .3.gz, so changing the
  // number means changing that list.
  constexpr int kRotations = 3;
  for (int i = 0; i < kRotations; i++) {
    // The mounts over /var/log and systemctl are made in a private namespace, so they vanish with
    // the shell and never reach the machine. Each round therefore makes them anew.
    auto r = runProgram({"unshare", "--mount", "--propagation", "private", "sh", "-c", rotate});
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    // Two more ticks give the daemon time to act on the signal and log to the new file before the
    // next rotation moves it.
    ASSERT_TRUE(h.waitTicks(2)) << h.output();
  }
  daemon.signal(SIGTERM);
  // The files are read only after the daemon has exited, when no more lines can come.
  ASSERT_EQ(daemon.wait(20s), 0) << h.output();

  std::string calls;
  for (int i = 0; i < kRotations; i++) calls += "kill --kill-whom=main --signal=HUP vodarurer.service\n";
  EXPECT_EQ(readAll(d + "/systemctl.calls"), calls);
  const std::string log = d + "/log/vodarurer.log";
  std::string current = readAll(log);
  EXPECT_FALSE(current.empty()) << "the daemon writes to the new file after the rotation";
  // Oldest first: the first file rotated has moved on to .3.gz, while .1 is the latest and still
  // uncompressed. The comparison below is in order, so the current file is added last.
  auto older = runProgram({"sh", "-c", "zcat \"$0\".3.gz \"$0\".2.gz && cat \"$0\".1", log});
  ASSERT_EQ(older.exitCode, 0) << older.err;
  EXPECT_EQ(messagesOf(older.out + current), h.logLines()) << "every line the daemon printed is in the files, once";
}

// The status command reads what the real daemon wrote, from the daemon's
// own /run, and sees the daemon go.
TEST_F(Service, TheStatusCommandReadsWhatTheDaemonWrote) {
  DaemonHarness h(zonesConf({"a.example", "b.example", "c.example"}));
  h.controller()->script("/api/zones/nodes_ips/raw", mock::statusReply(401));
  auto& daemon = h.start();
  ASSERT_TRUE(h.waitTicks(2)) << h.output();
  // Mounting needs root, so privileges are dropped only afterwards, and the command then reads the
  // files as an unprivileged user. Since exec replaces the shell, the exit status is the program's
  // own. args joins the script unquoted, so an empty string adds no argument.
  auto status = [&](const std::string& args) {
    return runProgram({"unshare", "--mount", "--propagation", "private", "sh", "-c",
                       "mount --bind \"$0\" /run && exec setpriv --reuid=65534 --regid=65534 --clear-groups \"$1\" "
                       "status " + args,
                       h.runDir(), programPath()});
  };
  auto summary = status("");
  EXPECT_EQ(summary.exitCode, 0) << summary.err;
  // A newline at the start of a piece ties it to the beginning of a line, and one at the end shows
  // that nothing follows.
  for (const char* line : {" (running), status written ", "\nDNS engine:  BIND, 3 zones\n",
                           "\nlisting:     complete, removals not held\n", "\nslaves:      covered\n",
                           "\ncontroller:  last error auth at "}) {
    EXPECT_NE(summary.out.find(line), std::string::npos) << line << "\n" << summary.out;
  }
  // The exit statuses follow the convention of monitoring plugins: 0 for OK, 2 for CRITICAL.
  auto check = status("--check");
  EXPECT_EQ(check.exitCode, 0) << check.out;
  EXPECT_TRUE(check.out.starts_with("VODARURER OK - BIND, 3 zones, last sync ")) << check.out;

  daemon.signal(SIGTERM);
  ASSERT_EQ(daemon.wait(20s), 0);
  // The same command again, now that wait() has seen the daemon exit: the verdict must change
  // although the daemon can no longer report anything itself.
  check = status("--check");
  EXPECT_EQ(check.exitCode, 2) << check.out;
  EXPECT_TRUE(check.out.starts_with("VODARURER CRITICAL - daemon not running (pid ")) << check.out;
}
