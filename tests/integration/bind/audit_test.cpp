// The BIND audit on real configuration files, read as named reads them and
// checked by the real named-checkconf.
#include "dns/bind/audit.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "support/runner.h"
#include "testutil/tempdir.h"

using namespace vodarurer;
using namespace vodarurer::dns;
using namespace vodarurer::dns::bind;
using vodarurer::testutil::TempDir;

namespace {

// One IPv4 and one IPv6 address, so that a list naming only the first must be reported as missing
// "2001:db8::53".
const std::vector<std::string> kNodes{"192.0.2.1", "2001:db8::53"};

// Each check's outcome: "pass", "note" or "FAIL", and its message.
std::map<std::string, std::string> outcomes(const HealthReport& r) {
  // Keyed by check name, so if a report held two results for one check, the later would replace
  // the earlier here.
  std::map<std::string, std::string> out;
  // Advisory is looked at only when OK is set: a failed result reads "FAIL: " whether advisory or
  // not, and "note: " marks a passing one that has something to tell.
  for (const auto& x : r.Results) out[x.Check] = (x.OK ? (x.Advisory ? "note: " : "pass: ") : "FAIL: ") + x.Message;
  return out;
}

// The real runner and file system are used, so the installed named-checkconf judges the same file
// that the audit parses.
HealthReport audit(const std::string& conf, const std::vector<std::string>& nodes = kNodes) {
  return checkBIND(dns::SlaveList(nodes), conf, support::systemRunner(), support::systemFileSystem());
}

}  // namespace

// The two expected messages can come about only if the audit reads opts.conf as part of the
// options block and carries on correctly behind that include.
TEST(BindAuditFiles, IncludesAreReadInPlaceAsNamedReadsThem) {
  TempDir dir;
  const std::string d = dir.path();
  // Only the first of the two nodes is allowed here, so finding this list yields "MISSING node
  // IPs: 2001:db8::53", while overlooking it would report both or no list at all.
  dir.write("opts.conf", "allow-transfer { 192.0.2.1; };\n");
  dir.write("zones/a.conf", "zone \"a.example\" { type primary; file \"a.db\"; };\n");
  dir.write("zones/b.conf", "zone \"b.example\" { type primary; file \"b.db\"; };\n");
  // The path is absolute and leads back to the file that includes this one. An audit that followed
  // it without noticing would never return.
  dir.write("loop.conf", "# back again\ninclude \"" + d + "/named.conf\";\n");
  // A directory under the name of an included file cannot be read as text even by root, whereas a
  // file with mode 0000 could, so the case holds whoever runs the test.
  std::filesystem::create_directory(dir.file("unreadable.conf"));
  // "notify no;" stands on the same line right after an include, and the last include has a
  // comment behind it: the rest of a line must survive the replacement of the include statement.
  const std::string conf = dir.write("named.conf",
                                     "options {\n"
                                     "    directory \"" + d + "\";\n"
                                     "    include \"opts.conf\"; notify no;\n"
                                     "};\n"
                                     "include \"zones/*.conf\";\n"
                                     "include \"nothing/*.conf\";\n"
                                     "include \"unreadable.conf\";\n"
                                     "include \"loop.conf\"; // tail\n");
  // The list in a file included inside options counts there; a loop, a
  // pattern matching nothing and a file that cannot be read add nothing.
  const auto got = outcomes(audit(conf));
  // The lookup with at() throws when the audit gave no such check, which fails the test instead of
  // comparing with an empty text.
  EXPECT_EQ(got.at("allow-transfer"), "FAIL: MISSING node IPs: 2001:db8::53");
  EXPECT_EQ(got.at("notify"), "FAIL: notify no — slave nodes won't receive NOTIFY messages; set 'notify yes'");
}

// Each configuration is audited whole, but only the checks named in its want map are compared, so
// a case states just what it is about. The overall health is compared for each of them.
TEST(BindAuditFiles, TellingConfigurations) {
  struct Case {
    std::string name, conf;
    std::map<std::string, std::string> want;  // the checks looked at
    // Follows the failures alone: "recursion limited" draws a note and still counts as healthy,
    // while a single "FAIL" such as notify off makes the report unhealthy.
    bool healthy;
  } cases[] = {
      {"a good authoritative setup",
       "acl nodes { 192.0.2.1; 2001:db8::53; };\n"
       "options { directory \"/tmp\"; recursion no; notify yes; allow-transfer { nodes; }; also-notify { 192.0.2.1; "
       "2001:db8::53; }; allow-notify { nodes; }; };\n"
       "zone \"example.com\" { type primary; file \"example.com.db\"; };\n",
       {{"named-checkconf", "pass: syntax OK"},
        {"recursion", "pass: recursion no (good for authoritative)"},
        {"allow-transfer", "pass: all 2 node IPs present (via ACL 'nodes')"},
        {"allow-notify", "pass: all 2 node IPs present (via ACL 'nodes')"}},
       true},
      {"an open resolver",
       "acl everyone { any; };\noptions { directory \"/tmp\"; recursion yes; allow-recursion { everyone; }; "
       "allow-transfer { 192.0.2.1; 2001:db8::53; }; also-notify { 192.0.2.1; 2001:db8::53; }; };\n",
       {{"named-checkconf", "pass: syntax OK"},
        {"recursion", "FAIL: recursion yes and allow-recursion allows any — this is an open resolver; set "
                      "'recursion no' or restrict allow-recursion"}},
       false},
      {"recursion limited",
       "options { directory \"/tmp\"; allow-recursion { 10.0.0.0/8; localhost; }; allow-transfer { 192.0.2.1; "
       "2001:db8::53; }; also-notify { 192.0.2.1; 2001:db8::53; }; };\n",
       {{"recursion", "note: recursion not set (BIND defaults to yes) but allow-recursion limits it to { 10.0.0.0/8; "
                      "localhost } — not an open resolver"}},
       true},
      {"transfers not allowed to the slaves",
       "options { directory \"/tmp\"; recursion no; allow-transfer { 198.51.100.0/24; }; also-notify { 192.0.2.1; "
       "2001:db8::53; }; };\n",
       {{"allow-transfer", "FAIL: MISSING node IPs: 192.0.2.1, 2001:db8::53"}},
       false},
      {"notify off",
       "options { directory \"/tmp\"; recursion no; notify no; allow-transfer { 192.0.2.1; 2001:db8::53; }; "
       "also-notify { 192.0.2.1; 2001:db8::53; }; };\n",
       {{"notify", "FAIL: notify no — slave nodes won't receive NOTIFY messages; set 'notify yes'"}},
       false},
  };
  // A fresh folder per case keeps one configuration from being seen by the next.
  for (const auto& c : cases) {
    TempDir dir;
    auto r = audit(dir.write("named.conf", c.conf));
    auto got = outcomes(r);
    // A check missing from the report reads as an empty string through operator[], so it shows up
    // as a mismatch with the case's name and the loop goes on to the remaining checks.
    for (const auto& [check, want] : c.want) EXPECT_EQ(got[check], want) << c.name << ": " << check;
    EXPECT_EQ(r.Healthy, c.healthy) << c.name << "\n" << r.String();
  }
}

// The audit's own reading passes over an include it cannot read, so it is the checker's result
// that must make such a configuration fail.
TEST(BindAuditFiles, AnIncludeThatCannotBeReadFailsTheChecker) {
  TempDir dir;
  std::filesystem::create_directory(dir.file("nodes.conf"));
  const std::string conf = dir.write(
      "named.conf", "options {\n    directory \"/tmp\";\n    recursion no;\n    include \"" + dir.file("nodes.conf") +
                        "\";\n};\n");
  auto r = audit(conf);
  auto got = outcomes(r);
  EXPECT_EQ(got["config-file"], "pass: " + conf);
  EXPECT_EQ(got["named-checkconf"],
            "FAIL: " + dir.file("nodes.conf") + ":1: not a file");
  // A failed checker does not end the audit: the later checks still run on what could be read, and
  // find no also-notify there.
  EXPECT_EQ(got["also-notify"], "FAIL: 'also-notify' block not found or empty in options");
  EXPECT_FALSE(r.Healthy);
}

// Without a file there is nothing to check, so the report must stop after one failed result and
// still carry the server type and the path that was asked for.
TEST(BindAuditFiles, AMissingConfigurationEndsTheAudit) {
  TempDir dir;
  auto r = audit(dir.file("named.conf"));
  ASSERT_EQ(r.Results.size(), 1u);
  EXPECT_EQ(outcomes(r)["config-file"], "FAIL: named.conf not found at " + dir.file("named.conf"));
  EXPECT_FALSE(r.Healthy);
  EXPECT_EQ(r.ServerType, "bind");
  EXPECT_EQ(r.ConfPath, dir.file("named.conf"));
}
