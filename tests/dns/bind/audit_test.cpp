// The BIND audit's judgements on configuration texts; the checker is a fake
// here (the real one judges real files in the integration tests).
#include "dns/bind/audit.h"
#include "dns/bind/backend.h"
#include "dns/bind/slave_config.h"

#include <gtest/gtest.h>

#include "testutil/fake_runner.h"
#include "testutil/memory_files.h"

using namespace vodarurer;
using namespace vodarurer::dns;
using namespace vodarurer::dns::bind;
using namespace vodarurer::testutil;

namespace {

// The texts under test are stored at this path. The fake checker's scripted answers are keyed by
// it and the expected messages quote it.
const std::string kConf = "/srv/named.conf";

// One result per line: the check, its symbol's meaning, the message.
std::vector<std::string> lines(const HealthReport& r) {
  std::vector<std::string> out;
  for (const auto& x : r.Results) {
    // OK is looked at first, so a failed result reads FAIL whether or not it is advisory. A result
    // that is OK splits: for the check "notify", Advisory set gives "notify note: ..." and
    // Advisory clear gives "notify pass: ...".
    out.push_back(x.Check + (x.OK ? (x.Advisory ? " note: " : " pass: ") : " FAIL: ") + x.Message);
  }
  return out;
}

// Runs the audit on one text without disk or process: the text is read from memory, the coverage
// of the nodes is decided from that reading, and auditBindSettings adds its findings to the
// report. A runner with no scripted answer accepts the configuration, so callers that leave it out
// get the line "named-checkconf pass: syntax OK".
HealthReport audit(const std::string& text, const std::vector<std::string>& nodes,
                   const FakeRunner& runner = FakeRunner()) {
  MemoryFiles files;
  files.files[kConf] = text;
  HealthReport r{"bind", kConf, nodes, {}, {}, true};
  auto reading = readSlaveConfig(files, kConf);
  EXPECT_TRUE(reading.has_value());
  const SlaveList slaves(nodes);
  // No view is asked for, so the choice falls to preferredView. It need not be the first one
  // declared: given "other" and then "internal", a case below expects the zone of "internal" to be
  // judged, with "other" as the view that stands in the way.
  const UploadedZones zones{.view = preferredView(declaredViews(reading->access), "")};
  // The empty braces are the server facts: no local address or network is supplied, so the
  // coverage verdicts rest on the text alone.
  auditBindSettings(r, kConf, reading->access, decideCoverage(reading->access, zones, slaves, {}), slaves, runner);
  return r;
}

}  // namespace

TEST(BindAudit, JudgesWholeConfigurations) {
  // One node per address family. The first case writes the second one as 2001:DB8:0::53 in its ACL
  // and still expects it to be found, so addresses have to be compared by value and not by
  // spelling.
  const std::vector<std::string> nodes{"192.0.2.1", "2001:db8::53"};
  struct Case {
    std::string name, text;
    std::vector<std::string> want;
    bool healthy;
  } cases[] = {
      {"a good authoritative primary",
       "acl nodes { 192.0.2.1; 2001:DB8:0::53; };\n"
       "options { recursion no; notify yes; allow-query { any; };\n"
       "  allow-transfer { nodes; }; also-notify { 192.0.2.1; 2001:db8::53; }; allow-notify { nodes; }; };\n",
       {"named-checkconf pass: syntax OK", "recursion pass: recursion no (good for authoritative)",
        "notify pass: notify yes", "allow-query pass: allow-query { any } — any host may query",
        "allow-transfer pass: all 2 node IPs present (via ACL 'nodes')", "also-notify pass: all 2 node IPs present",
        "allow-notify pass: all 2 node IPs present (via ACL 'nodes')"},
       true},
      {"an open resolver through an ACL",
       "acl everyone { !192.0.2.99; any; };\n"
       "options { recursion yes; allow-recursion { everyone; }; notify Yes; allow-transfer { 192.0.2.0/24; 2001:db8::/64; };\n"
       "  also-notify { 192.0.2.1; 2001:db8::53; }; };\n",
       {"named-checkconf pass: syntax OK",
        "recursion FAIL: recursion yes and allow-recursion allows any — this is an open resolver; set 'recursion no' or "
        "restrict allow-recursion",
        "notify pass: notify yes", "allow-query note: allow-query not set — BIND defaults to { any; }",
        "allow-transfer pass: all 2 node IPs present", "also-notify pass: all 2 node IPs present",
        "allow-notify note: not set — optional on an authoritative primary (BIND already accepts NOTIFY from a zone's "
        "primaries)"},
       false},
      {"recursion limited by allow-query, transfers not allowed to the slaves, notify off",
       "options {\n  // recursion no;\n  notify no;\n  allow-query { trusted; };\n"
       "  allow-transfer { 198.51.100.1; 192.0.2.1; };\n  also-notify { key xfr; };\n"
       "  allow-notify { 198.51.100.1; };\n};\nacl trusted { 192.0.2.0/24; 2001:db8::53; };\n",
       {"named-checkconf pass: syntax OK",
        "recursion note: recursion not set (BIND defaults to yes) but allow-query limits it to { trusted } — not an "
        "open resolver",
        "notify FAIL: notify no — slave nodes won't receive NOTIFY messages; set 'notify yes'",
        "allow-query pass: allow-query { trusted; } — node IPs present via ACL",
        "allow-transfer FAIL: MISSING node IPs: 2001:db8::53",
        "also-notify FAIL: 'also-notify { key xfr; }' — ACL 'key xfr' found but contains no recognized IPs",
        "allow-notify note: set but without node IPs 192.0.2.1, 2001:db8::53 — optional on an authoritative primary "
        "(BIND already accepts NOTIFY from a zone's primaries)"},
       false},
      {"no options block: the view's settings, and transfer lists only inside zones",
       "view \"v\" {\n"
       "  zone \"a#b.example\" { type primary; file \"x\"; allow-transfer { 192.0.2.1; 2001:db8::53; }; };\n"
       "  /* notify no; */ recursion yes; allow-recursion { 127.0.0.1; 10.1.1.1; 10.1.1.2; 10.1.1.3; 10.1.1.4; "
       "10.1.1.5; 10.1.1.6; 10.1.1.7; };\n notify explicit; allow-query { localhost; };\n};\n",
       {"options-block note: no global options{} block found — option checks fall back to the whole config",
        "named-checkconf pass: syntax OK",
        "recursion note: recursion yes but allow-recursion limits it to { 127.0.0.1; 10.1.1.1; 10.1.1.2; 10.1.1.3; "
        "10.1.1.4; 10.1.1.5; … +2 more } — not an open resolver",
        "notify note: notify explicit — NOTIFY goes only to the also-notify targets (the node IPs below)",
        "allow-query FAIL: allow-query does not contain 'any' or node IPs — nodes may not be able to query zones",
        "allow-transfer pass: all 2 node IPs present",
        "also-notify FAIL: 'also-notify' block not found or empty in options",
        "allow-notify note: not set — optional on an authoritative primary (BIND already accepts NOTIFY from a zone's "
        "primaries)"},
       false},
      {"primary-only notify and a partial allow-query",
       "options { notify primary-only; allow-query { 192.0.2.1; }; recursion no; };\n",
       {"named-checkconf pass: syntax OK", "recursion pass: recursion no (good for authoritative)",
        "notify note: notify primary-only — only zones this server is primary for are notified (that is what the "
        "agent manages)",
        "allow-query pass: allow-query is set (not 'any', verify nodes can query)",
        "allow-transfer note: allow-transfer not set — BIND defaults to { any; }: the node IPs may transfer, and so may "
        "any other host",
        "also-notify FAIL: 'also-notify' block not found or empty in options",
        "allow-notify note: not set — optional on an authoritative primary (BIND already accepts NOTIFY from a zone's "
        "primaries)"},
       false},
  };
  for (const auto& c : cases) {
    auto r = audit(c.text, nodes);
    // The whole list is compared, so an added, missing or reordered check fails the case as much
    // as a changed message does. Long lists are shortened in messages: eight allow-recursion
    // entries show as the first six and "+2 more".
    EXPECT_EQ(lines(r), c.want) << c.name;
    // One FAIL line is enough to make a report unhealthy; the one healthy case has pass lines
    // alone.
    EXPECT_EQ(r.Healthy, c.healthy) << c.name;
  }
}

// named stops at the first element that matches; the audit says what named
// does, wherever the list stands and whatever case it is written in.
TEST(BindAudit, TransferAndNotifyListsAreJudgedAsNamedJudgesThem) {
  const std::vector<std::string> nodes{"192.0.2.1", "2001:db8::53"};
  const std::string notifyBoth = "also-notify { 192.0.2.1; 2001:db8::53 port 53; }; ";
  struct Case {
    std::string name, text, transfer, notify;
  } cases[] = {
      {"nodes behind none", "options { allow-transfer { none; 192.0.2.1; 2001:db8::53; }; " + notifyBoth + "};",
       "FAIL: MISSING node IPs: 192.0.2.1, 2001:db8::53", "pass: all 2 node IPs present"},
      {"NONE in capitals", "options { allow-transfer { NONE; 192.0.2.1; }; " + notifyBoth + "};",
       "FAIL: MISSING node IPs: 192.0.2.1, 2001:db8::53", "pass: all 2 node IPs present"},
      {"a node denied before a network lets it in",
       "acl Nodes { 2001:db8::/64; 192.0.2.0/24; };\n"
       "options { allow-transfer { !192.0.2.1; nodes; }; also-notify { 192.0.2.1 port 5353; 2001:db8::53; }; };",
       "FAIL: MISSING node IPs: 192.0.2.1", "FAIL: MISSING node IPs: 192.0.2.1"},
      {"a view that lets only one node in",
       "options { allow-transfer { any; }; " + notifyBoth + "};\nview \"v\" { allow-transfer { 192.0.2.1; }; };",
       "FAIL: 2001:db8::53: view lists (transfer)", "pass: all 2 node IPs present"},
      {"a zone of its own", "options { allow-transfer { any; }; " + notifyBoth + "};\n"
       "zone \"z.example\" { type primary; also-notify { 192.0.2.1; }; };",
       "pass: all 2 node IPs present", "FAIL: 2001:db8::53: zone lists (notify) in z.example"},
      {"an earlier view that takes a node",
       "options { " + notifyBoth + "};\nview \"other\" { match-clients { 2001:db8::/32; }; };\n"
       "view \"internal\" { zone \"z.example\" { type primary; }; };",
       "FAIL: 2001:db8::53: other view (transfer) in z.example — view \"other\" takes its requests first",
       "pass: all 2 node IPs present"},
  };
  for (const auto& c : cases) {
    const auto got = lines(audit(c.text, nodes));
    // The report ends with allow-transfer, also-notify and allow-notify, so counting from the end
    // finds the first two however many checks come before them. In a report of seven lines they
    // are indexes 4 and 5.
    EXPECT_EQ(got[got.size() - 3], "allow-transfer " + c.transfer) << c.name;
    EXPECT_EQ(got[got.size() - 2], "also-notify " + c.notify) << c.name;
  }
}

// named refuses a configuration whose include names nothing, so the audit
// says so before anything else.
TEST(BindAudit, AnIncludeNamedCannotFindIsAFailure) {
  // Neither include finds a file. The relative name is looked up from "/" because no directory is
  // set, and a pattern that matches nothing counts as a miss too, hence one include named and "1
  // more".
  auto r = audit("include \"gone.conf\";\ninclude \"/etc/bind/*.zones\";\noptions { recursion no; };\n",
                 {"192.0.2.1"});
  EXPECT_EQ(lines(r)[0], "includes FAIL: include \"gone.conf\" in " + kConf +
                             " not found (read as /gone.conf) (and 1 more) — named will not load this configuration");
  EXPECT_FALSE(r.Healthy);
}

TEST(BindAudit, WithoutNodesTheReportIsNeverHealthy) {
  auto r = audit("options { notify yes; };", {});
  EXPECT_EQ(lines(r)[1],
            "recursion note: recursion not set (BIND defaults to yes) but the built-in default limits it to { localnets; "
            "localhost } — not an open resolver");
  // A single line takes the place of the three node checks. It is a failure, so it alone makes the
  // report unhealthy here, where the other settings pass or are only noted.
  EXPECT_EQ(lines(r).back(),
            "node-ips FAIL: No node IPs available — skipping allow-transfer/also-notify/allow-notify checks");
  EXPECT_FALSE(r.Healthy);
}

TEST(BindAudit, TheCheckerJudgesTheAuditedFile) {
  struct Case {
    std::string name;
    std::optional<support::CommandResult> answer;  // none: not installed
    std::string want;
  } cases[] = {
      {"accepted", exited(0), "named-checkconf pass: syntax OK"},
      {"not installed", std::nullopt, "named-checkconf FAIL: named-checkconf not found in PATH"},
      {"too slow", timedOut("partial"), "named-checkconf FAIL: named-checkconf timed out after 12s"},
      {"rejected", exited(1, "/srv/named.conf:3: missing ';' before '}'\n"),
       "named-checkconf FAIL: /srv/named.conf:3: missing ';' before '}'"},
      {"died without a word", exited(134), "named-checkconf FAIL: exit status 134"},
  };
  for (const auto& c : cases) {
    FakeRunner runner;
    if (c.answer) {
      runner.answer("named-checkconf " + kConf, *c.answer);
    } else {
      runner.missing("named-checkconf");
    }
    auto r = audit("options { recursion no; };", {"192.0.2.1"}, runner);
    // What the checker printed becomes the message, without its final newline. When it printed
    // nothing the exit status stands in, as with 134.
    EXPECT_EQ(lines(r)[0], c.want) << c.name;
    // Unhealthy even where the checker accepts: the text has no also-notify, which fails for the
    // one node. This expectation therefore does not depend on the checker's answer.
    EXPECT_EQ(r.Healthy, false) << c.name;
    if (c.answer) {
      // The count is asserted before the first call is indexed. A checker that is not installed
      // leaves no call to look at, so that case is skipped.
      ASSERT_EQ(runner.calls().size(), 1u) << c.name;
      EXPECT_EQ(runner.calls()[0].options.deadline, std::chrono::seconds(12));
    }
  }
}

// Whoever can write a file of named's configuration, or a folder holding
// one, decides what named loads: the audit names each such file or folder.
TEST(BindAudit, WarnsOfConfigurationOthersThanRootCanWrite) {
  MemoryFiles files;
  files.files[kConf] = "include \"/srv/bind/zones.conf\";\ninclude \"/tmp/shared.conf\";\n";
  files.files["/srv/bind/zones.conf"] = "options { recursion no; };\n";
  files.files["/tmp/shared.conf"] = "\n";
  // Mode 0644 lets just the owner write, but the owner is uid 102 and not root, so this file is
  // reported for its owner.
  files.attributes["/srv/bind/zones.conf"] = {.mode = 0644, .haveOwner = true, .uid = 102, .gid = 105};
  // Root owns this one, yet 0664 has the group write bit (0664 & 0022 is 0020), so it is reported
  // for its mode. That the group is 0 does not excuse it.
  files.attributes["/tmp/shared.conf"] = {.mode = 0664, .haveOwner = true, .uid = 0, .gid = 0};
  files.folders.insert("/srv/bind");
  auto report = checkBIND({"192.0.2.1"}, kConf, FakeRunner(), ServerView(files));
  const auto all = lines(report);
  ASSERT_FALSE(all.empty());
  EXPECT_EQ(all.back(),
            "config-writers FAIL: others than root can write /srv/bind/zones.conf (owner uid 102), /tmp/shared.conf "
            "(mode 0664) — whoever writes them decides what named loads (a plugin runs in named); make them root's "
            "and not writable by group or others");
  EXPECT_FALSE(report.Healthy);

  // The same texts with no owner or mode recorded must not bring the finding. The last line then
  // belongs to another check, so only its start is tested.
  files.attributes.clear();
  const auto rootOnly = lines(checkBIND({"192.0.2.1"}, kConf, FakeRunner(), ServerView(files)));
  EXPECT_FALSE(rootOnly.back().starts_with("config-writers"));
}
