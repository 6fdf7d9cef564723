// The health report as administrators meet it: `vodarurer -v` and the
// daemon's start-up, against the fake controller, the real named-checkconf
// and ping, in a network of the test's own where a listener stands in for
// a node's DNS port.
#include <signal.h>

#include <gtest/gtest.h>

#include <regex>

#include "testutil/daemon_harness.h"
#include "testutil/private_network.h"

using namespace std::chrono_literals;
using namespace vodarurer::testutil;

namespace {

const std::string kRule = "  ─────────────────────────────────────\n";

// A primary whose transfer and notify lists name both nodes.
std::string coveredConf() {
  // Leaves notify, allow-query and allow-notify unset, so a report on this configuration carries
  // three informational lines beside the checks that pass.
  // DaemonStartUpLogsTheIssuesAfterFetchingTheSlaves edits the allow-transfer line by its exact
  // text; change both together.
  return "options {\n"
         "    directory \"/tmp\";\n"
         "    recursion no;\n"
         "    allow-transfer { 127.0.0.1; 127.0.0.9; };\n"
         "    also-notify { 127.0.0.1; 127.0.0.9; };\n"
         "};\n"
         "zone \"a.example\" { type primary; file \"a.example.db\"; };\n";
}

// The node lines without their timings, which vary.
std::string withoutTimings(const std::string& text) {
  // Takes whole milliseconds with no blank before the unit: "(12ms)" becomes "(Nms)", while "(12
  // ms)", the form in the controller section, stays as it is.
  static const std::regex ms(R"(\(\d+ms\))");
  return std::regex_replace(text, ms, "(Nms)");
}

// Text as it reads after withoutTimings. Both nodes answer the ping because they are loopback
// addresses of the same network; only the port tells them apart, and the closed one has no timing
// to replace.
std::string nodeSection() {
  return "\n  Node Connectivity\n" + kRule +
         "    127.0.0.1          ✓ ping (Nms) | ✓ tcp/53 (Nms)  — Looking sharp — DNS port wide open\n"
         "    127.0.0.9          ✓ ping (Nms) | ✗ tcp/53  — Pings fine but port 53 is MIA — firewall ate it?\n" +
         kRule + "\n";
}

class Health : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!runningAsRoot()) GTEST_SKIP() << "the program runs as root in a private mount namespace";
    if (!net.entered()) GTEST_SKIP() << "needs a network namespace of its own: " << net.why();
    ASSERT_TRUE(dns.listening()) << dns.why();
  }
  // Must stay above dns. Members are built in the order they are declared, so the listener opens
  // its port once the private network has been entered, not on the port 53 of the host.
  PrivateNetwork net;
  // Node 127.0.0.1 answers on its DNS port; node 127.0.0.9 does not.
  LoopbackListener dns{"127.0.0.1", 53};
};

}  // namespace

// Runs the program once to its end and compares the tail of its output, from the title of the
// health check to the last rule, character by character. What comes before that tail is the
// controller section, checked by a few fragments.
TEST_F(Health, VerbosePrintsTheFramedReport) {
  DaemonHarness h(coveredConf());
  // The blank before the second address is deliberate: the report has to list it trimmed and still
  // find it in both lists of the configuration.
  h.controller()->setSlaveIPs({"127.0.0.1", " 127.0.0.9"});
  auto r = h.verbose();
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  const std::string conf = h.dir().file("named/named.conf");
  // The order of the lines is part of the expectation. The three informational lines do not spoil
  // the result, but they do bring the extra footer line in parentheses.
  const std::string report =
      "\n  DNS Health Check (BIND)\n"
      "  Config: " + conf + "\n"
      "  Node IPs expected: 127.0.0.1, 127.0.0.9\n" + kRule +
      "  ✓  config-file              " + conf + "\n"
      "  ✓  named-checkconf          syntax OK\n"
      "  ✓  recursion                recursion no (good for authoritative)\n"
      "  •  notify                   notify not set — BIND defaults to 'yes', nodes will be notified\n"
      "  •  allow-query              allow-query not set — BIND defaults to { any; }\n"
      "  ✓  allow-transfer           all 2 node IPs present\n"
      "  ✓  also-notify              all 2 node IPs present\n"
      "  •  allow-notify             not set — optional on an authoritative primary (BIND already accepts NOTIFY "
      "from a zone's primaries)\n" + kRule +
      "  Result: ALL CHECKS PASSED\n"
      "  (• informational only — nothing to fix there)\n" + nodeSection();
  const std::string out = withoutTimings(r.out);
  ASSERT_TRUE(out.ends_with(report)) << out;
  // The report follows the controller section, whose address has a port:
  // only its name is looked up.
  const std::string controller = out.substr(0, out.size() - report.size());
  EXPECT_NE(controller.find("\n  IP: 127.0.0.1\n  HTTPS: Reachable ("), std::string::npos) << out;
  // The timings here vary and are still in the text, so only what surrounds them is compared.
  // Ending in " ms)" also shows that nothing is printed between the controller section and the
  // report.
  EXPECT_TRUE(controller.ends_with(" ms)\n") && controller.find("\n  API: Authorized (") != std::string::npos) << out;
}

TEST_F(Health, DaemonStartUpLogsTheIssuesAfterFetchingTheSlaves) {
  // Transfers are not allowed to node 127.0.0.9.
  std::string conf = coveredConf();
  // Has to match coveredConf() to the letter: if find() came back with npos, replace() would throw
  // std::out_of_range and end the test there.
  const std::string both = "allow-transfer { 127.0.0.1; 127.0.0.9; }";
  conf.replace(conf.find(both), both.size(), "allow-transfer { 127.0.0.1; }");
  DaemonHarness h(conf);
  h.controller()->setSlaveIPs({"127.0.0.1", "127.0.0.9"});
  auto& daemon = h.start();
  // Both lines are awaited before the output is examined, since the comparison of their positions
  // at the end needs the report and the later edit to be present.
  ASSERT_TRUE(h.waitFor([&] { return h.logged("[health] DNS configuration issues detected — review above"); }))
      << h.output();
  ASSERT_TRUE(h.waitFor([&] { return h.output().find("[bind][ensure] updated ") != std::string::npos; }))
      << h.output();

  const std::string path = h.dir().file("named/named.conf");
  const std::string report =
      "\n  DNS Health Check (BIND)\n"
      "  Config: " + path + "\n"
      "  Node IPs expected: 127.0.0.1, 127.0.0.9\n" + kRule +
      "  ✓  config-file              " + path + "\n"
      "  ✓  named-checkconf          syntax OK\n"
      "  ✓  recursion                recursion no (good for authoritative)\n"
      "  •  notify                   notify not set — BIND defaults to 'yes', nodes will be notified\n"
      "  •  allow-query              allow-query not set — BIND defaults to { any; }\n"
      "  ✗  allow-transfer           MISSING node IPs: 127.0.0.9\n"
      "  ✓  also-notify              all 2 node IPs present\n"
      "  •  allow-notify             not set — optional on an authoritative primary (BIND already accepts NOTIFY "
      "from a zone's primaries)\n" + kRule +
      "  Result: ISSUES FOUND — review items marked ✗ above\n"
      "  (• informational only — nothing to fix there)\n" + nodeSection();
  // The report is one log entry: its first line carries the time stamp.
  const std::string out = withoutTimings(h.output());
  // A stamp such as "2024/01/02 03:04:05 " is 20 characters long with its closing blank: 10 for
  // the date, 8 for the time and 2 blanks. The offsets below rely on that length.
  const std::regex logged(R"(\d{4}/\d\d/\d\d \d\d:\d\d:\d\d )");
  const std::string issues = "[health] DNS configuration issues detected — review above\n";
  const auto at = out.find(report);
  ASSERT_NE(at, std::string::npos) << out;
  // The report opens with a line break, so the stamp of its entry stands alone on the line before
  // the title, in the 20 characters that end where the report begins.
  EXPECT_TRUE(std::regex_match(out.substr(at - 20, 20), logged)) << out;
  // The next entry has to follow at once: skipping the report and the 20 characters of that
  // entry's own stamp lands on its text.
  EXPECT_EQ(out.substr(at + report.size() + 20, issues.size()), issues) << out;

  // The report judges the configuration as the administrator left it: it
  // comes before the daemon's own edit for the slaves.
  EXPECT_LT(at, out.find("[bind][ensure] updated ")) << out;

  // Asked to stop, the daemon has to end by itself within 20 seconds and with exit code 0.
  daemon.signal(SIGTERM);
  EXPECT_EQ(daemon.wait(20s), 0) << h.output();
}

// The counterpart of the test before: with both nodes in both lists, the start-up logs a single
// line and leaves the framed report out.
TEST_F(Health, AHealthyStartUpSaysSoInOneLine) {
  DaemonHarness h(coveredConf());
  h.controller()->setSlaveIPs({"127.0.0.1", "127.0.0.9"});
  h.start();
  ASSERT_TRUE(h.waitTicks(1)) << h.output();
  ASSERT_TRUE(h.waitFor([&] { return h.logged("[health] DNS configuration: all checks passed"); })) << h.output();
  // Looked at only after the line with the verdict has been logged; any earlier, the missing title
  // would prove nothing.
  EXPECT_EQ(h.output().find("DNS Health Check"), std::string::npos) << h.output();
}

TEST_F(Health, VerboseAuditsPowerDNSToo) {
  TempDir powerdns;
  // The two lists are written differently on purpose, one with a comma, the other with a blank and
  // a trailing comment, and both have to count as naming 2 nodes. The empty launch leaves the
  // server without a backend, which is what makes the coverage check fail below.
  powerdns.write("pdns.conf", "launch=\nprimary=yes\nallow-axfr-ips=127.0.0.1, 127.0.0.9\n"
                              "also-notify=127.0.0.1 127.0.0.9 # both nodes\n");
  DaemonHarness h("", {.dnsServer = "powerdns", .powerdnsDir = powerdns.path()});
  h.controller()->setSlaveIPs({"127.0.0.1", "127.0.0.9"});
  auto r = h.verbose();
  // Issues in the report do not change the exit code: this run finds two and still ends with 0.
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  // The path is the one the program sees, although the file was written to a temporary directory.
  // With no informational line in the report, the footer that explains them is absent as well.
  const std::string report =
      "\n  DNS Health Check (POWERDNS)\n"
      "  Config: /etc/powerdns/pdns.conf\n"
      "  Node IPs expected: 127.0.0.1, 127.0.0.9\n" + kRule +
      "  ✓  config-file              /etc/powerdns/pdns.conf\n"
      "  ✓  primary                  primary=yes\n"
      "  ✓  disable-axfr             disable-axfr not set (defaults to no — OK)\n"
      "  ✓  allow-unsigned-notify    allow-unsigned-notify not set (defaults to yes — OK)\n"
      "  ✓  allow-axfr-ips           all 2 node IPs present\n"
      "  ✓  allow-notify-from        not set (defaults to 0.0.0.0/0,::/0 — all 2 node IPs present)\n"
      "  ✓  also-notify              all 2 node IPs present\n"
      "  ✗  forward-notify           'forward-notify' not set in pdns.conf\n"
      // No backend, no zones to tell of.
      "  ✗  coverage                 cannot tell what PowerDNS serves the nodes: cannot list the zones and their "
      "kinds: pdnsutil list-all-zones failed: exit status 1: Error: No database backends configured for launch, "
      "unable to function\n" + kRule +
      "  Result: ISSUES FOUND — review items marked ✗ above\n" + nodeSection();
  const std::string out = withoutTimings(r.out);
  EXPECT_TRUE(out.ends_with(report)) << out;
}
