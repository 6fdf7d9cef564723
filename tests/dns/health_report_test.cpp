// The framed report as the log and `vodarurer -v` show it, byte for byte.
#include "dns/health_report.h"

#include <gtest/gtest.h>

#include "dns/node_probe.h"

using namespace vodarurer::dns;

namespace {

// Ends in its own line feed, so the expected texts can join it with + between whole lines.
const std::string kRule = "  ─────────────────────────────────────\n";

// Builds a probe result with the finished line from formatNodeLine as its Summary, which the
// report indents by two more blanks. A time of -1 goes with a failed probe, and no milliseconds
// are then shown.
NodeConnResult node(const std::string& ip, bool pingOK, std::int64_t pingMs, bool tcpOK, std::int64_t tcpMs) {
  // The values follow the order of the struct's fields. Ping and TCP values have the same types,
  // so swapping the two pairs would still compile.
  return {ip, pingOK, pingMs, tcpOK, tcpMs, formatNodeLine(ip, pingOK, pingMs, tcpOK, tcpMs)};
}

}  // namespace

TEST(HealthReport, RendersByteForByte) {
  struct Case {
    std::string name;
    HealthReport report;
    std::string want;
  };
  // Healthy starts out true and notes leave it so: the result stays ALL CHECKS PASSED, with one
  // extra line below it that explains the • mark for both notes.
  HealthReport advisory{"bind", "/etc/bind/named.conf", {"192.0.2.1", "2001:db8::53"}, {}, {}, true};
  advisory.addPass("config-file", "/etc/bind/named.conf");
  advisory.addNote("notify", "notify not set — BIND defaults to 'yes', nodes will be notified");
  advisory.addNote("allow-query", "allow-query not set — BIND defaults to { any; }");
  // Failed probes do not count against the result either: both nodes fail on port 53 and the
  // report still passes.
  advisory.NodeConns = {node("192.0.2.1", false, -1, false, -1), node("2001:db8::53", true, 12, false, -1)};

  HealthReport failing{"powerdns", "/etc/powerdns/pdns.conf", {}, {}, {}, true};
  failing.addPass("config-file", "/etc/powerdns/pdns.conf");
  // Turns Healthy to false, which changes the result line. With no addresses and no probes, the
  // report says that none are available and has no connectivity section.
  failing.addFailure("node-ips", "No node IPs available — skipping IP presence checks");

  // The type node switches the layout: there is no Config line, the addresses are headed as master
  // IPs, and the connectivity section gets a title of its own.
  HealthReport slaveView{"node", "", {"198.51.100.7"}, {}, {}, true};
  slaveView.addPass("master", "reachable");
  slaveView.NodeConns = {node("198.51.100.7", true, 3, true, 1)};

  // An empty type leaves the brackets of the title empty.
  HealthReport undetected{"", "(unknown)", {}, {}, {}, false};
  undetected.addFailure("detect", "Could not determine DNS server type. Set DNS_SERVER_TYPE in config.");

  // Fields are padded by characters: a check name of non-ASCII letters lines
  // up with the others.
  HealthReport wide{"bind", "/srv/dns/named.conf", {"192.0.2.9"}, {}, {}, true};
  // These are 18 characters in 20 bytes: 6 blanks fill the field of 24 and one more separates it
  // from the message. Padding by bytes would come out two blanks short.
  wide.addPass("prüfung-ökologisch", "ok");
  // These are 2 characters in 6 bytes, so 22 blanks of padding; the double display width of such
  // letters is not counted.
  wide.addPass("名前", "ok");
  // The 27 characters overrun the field of 24: nothing is cut and a single blank follows.
  wide.addPass("a-check-name-longer-than-24", "kept whole");

  Case cases[] = {
      {"advisory notes once, failed probes on a healthy report", advisory,
       "\n"
       "  DNS Health Check (BIND)\n"
       "  Config: /etc/bind/named.conf\n"
       "  Node IPs expected: 192.0.2.1, 2001:db8::53\n" +
           kRule +
           "  ✓  config-file              /etc/bind/named.conf\n"
           "  •  notify                   notify not set — BIND defaults to 'yes', nodes will be notified\n"
           "  •  allow-query              allow-query not set — BIND defaults to { any; }\n" +
           kRule +
           "  Result: ALL CHECKS PASSED\n"
           "  (• informational only — nothing to fix there)\n"
           "\n"
           "  Node Connectivity\n" +
           kRule +
           "    192.0.2.1          ✗ ping | ✗ tcp/53  — Ghost node — nothing responds. Check if it's alive!\n"
           "    2001:db8::53       ✓ ping (12ms) | ✗ tcp/53  — Pings fine but port 53 is MIA — firewall ate it?\n" +
           kRule + "\n"},
      {"a failure, no nodes", failing,
       "\n"
       "  DNS Health Check (POWERDNS)\n"
       "  Config: /etc/powerdns/pdns.conf\n"
       "  Node IPs: (none available — skipping IP checks)\n" +
           kRule +
           "  ✓  config-file              /etc/powerdns/pdns.conf\n"
           "  ✗  node-ips                 No node IPs available — skipping IP presence checks\n" +
           kRule +
           "  Result: ISSUES FOUND — review items marked ✗ above\n"
           "\n"},
      {"a slave node's view", slaveView,
       "\n"
       "  DNS Health Check (NODE (slave))\n"
       "  Master (agent) IPs: 198.51.100.7\n" +
           kRule +
           "  ✓  master                   reachable\n" +
           kRule +
           "  Result: ALL CHECKS PASSED\n"
           "\n"
           "  Master Connectivity (can I reach the agents?)\n" +
           kRule +
           "    198.51.100.7       ✓ ping (3ms) | ✓ tcp/53 (1ms)  — Looking sharp — DNS port wide open\n" +
           kRule + "\n"},
      {"no engine", undetected,
       "\n"
       "  DNS Health Check ()\n"
       "  Config: (unknown)\n"
       "  Node IPs: (none available — skipping IP checks)\n" +
           kRule +
           "  ✗  detect                   Could not determine DNS server type. Set DNS_SERVER_TYPE in config.\n" +
           kRule +
           "  Result: ISSUES FOUND — review items marked ✗ above\n"
           "\n"},
      {"wide characters", wide,
       "\n"
       "  DNS Health Check (BIND)\n"
       "  Config: /srv/dns/named.conf\n"
       "  Node IPs expected: 192.0.2.9\n" +
           kRule +
           "  ✓  prüfung-ökologisch       ok\n"
           "  ✓  名前                       ok\n"
           "  ✓  a-check-name-longer-than-24 kept whole\n" +
           kRule +
           "  Result: ALL CHECKS PASSED\n"
           "\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.report.String(), c.want) << c.name;
}

TEST(HealthReport, NodeLinesKeepLongAddressesWhole) {
  // The address field is 18 wide; these 35 characters overrun it and a single blank follows.
  EXPECT_EQ(formatNodeLine("2001:db8:aaaa:bbbb:cccc:dddd:eeee:1", false, -1, true, 7),
            "  2001:db8:aaaa:bbbb:cccc:dddd:eeee:1 ✗ ping | ✓ tcp/53 (7ms)  — ICMP blocked but DNS works — stealth mode engaged");
}

TEST(HealthReport, NotesAndFailuresSetTheirFlags) {
  HealthReport r{"bind", "", {}, {}, {}, true};
  r.addNote("options-block", "n");
  EXPECT_TRUE(r.Healthy);
  // A note counts as OK, so Advisory alone tells it from a pass.
  EXPECT_TRUE(r.Results.back().OK && r.Results.back().Advisory);
  r.addFailure("notify", "f");
  EXPECT_FALSE(r.Healthy);
  EXPECT_FALSE(r.Results.back().OK || r.Results.back().Advisory);
}
