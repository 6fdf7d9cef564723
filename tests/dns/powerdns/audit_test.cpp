// The PowerDNS audit's judgements on settings as the server ends up with
// them.
#include "dns/powerdns/audit.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "testutil/tempdir.h"

using namespace vodarurer;
using namespace vodarurer::dns;
using namespace vodarurer::dns::powerdns;

namespace {

// The outcome of one check: "pass", "FAIL", and its message.
std::string outcome(const HealthReport& r, const std::string& check) {
  for (const auto& x : r.Results) {
    if (x.Check == check) return (x.OK ? "pass: " : "FAIL: ") + x.Message;
  }
  // A check that was not reported gets a text no expected line equals, so its absence shows up as
  // an ordinary mismatch.
  return "(no result)";
}

// What pdns.conf sets, key by key.
using SettingsTable = std::map<std::string, std::string>;

// Judges settings without a file: the table becomes key=value lines, parsed over the built-in
// defaults, so an empty table shows what the defaults alone give. The lines come out in key order,
// because std::map sorts: master is written before primary, however a case names them.
HealthReport audit(const SettingsTable& settings, const std::vector<std::string>& nodes = {"192.0.2.1"}) {
  std::string conf;
  for (const auto& [key, value] : settings) conf += key + "=" + value + "\n";
  HealthReport r{"powerdns", "/etc/powerdns/pdns.conf", nodes, {}, {}, true};
  auditPDNSSettings(r, settingsOf(conf, ServerDefaults::builtIn()), SlaveList(nodes));
  return r;
}

}  // namespace

// The exact words no and off turn a switch off; an empty value, YES, NO or false does not. So NO
// fails disable-axfr, which has to be off, while No passes allow-unsigned-notify, which has to be
// on. Keys keep their case: Primary does not set primary.
TEST(PowerDNSAudit, SwitchesReadAsTheServerReadsThem) {
  struct Case {
    SettingsTable settings;
    std::string check, want;
  } cases[] = {
      {{{"primary", "yes"}}, "primary", "pass: primary=yes"},
      {{{"primary", "YES"}}, "primary", "pass: primary=yes"},
      {{{"primary", ""}}, "primary", "pass: primary=yes"},
      {{{"Primary", "yes"}}, "primary",
       "FAIL: primary=yes NOT SET — this server won't serve as a primary. This is required!"},
      {{{"primary", "off"}}, "primary",
       "FAIL: primary=yes NOT SET — this server won't serve as a primary. This is required!"},
      {{{"master", "yes"}}, "primary", "pass: master=yes (legacy key — consider renaming to primary=yes)"},
      {{{"primary", "no"}, {"master", "true"}}, "primary",
       "pass: master=yes (legacy key — consider renaming to primary=yes)"},
      {{}, "disable-axfr", "pass: disable-axfr not set (defaults to no — OK)"},
      {{{"disable-axfr", "no"}}, "disable-axfr", "pass: disable-axfr=no"},
      {{{"disable-axfr", "off"}}, "disable-axfr", "pass: disable-axfr=no"},
      {{{"disable-axfr", "NO"}}, "disable-axfr",
       "FAIL: disable-axfr is not 'no' — AXFR transfers to nodes will fail"},
      {{{"disable-axfr", "false"}}, "disable-axfr",
       "FAIL: disable-axfr is not 'no' — AXFR transfers to nodes will fail"},
      {{}, "allow-unsigned-notify", "pass: allow-unsigned-notify not set (defaults to yes — OK)"},
      {{{"allow-unsigned-notify", "yes"}}, "allow-unsigned-notify", "pass: allow-unsigned-notify=yes"},
      {{{"allow-unsigned-notify", "No"}}, "allow-unsigned-notify", "pass: allow-unsigned-notify=yes"},
      {{{"allow-unsigned-notify", "no"}}, "allow-unsigned-notify",
       "FAIL: allow-unsigned-notify is not 'yes' — NOTIFY to nodes may be rejected"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(outcome(audit(c.settings), c.check), c.want) << ::testing::PrintToString(c.settings);
  }
}

TEST(PowerDNSAudit, NodeListsWithTheServersDefaults) {
  // The second node is a long spelling of 2001:db8::1, which the messages show in short form. The
  // third is no address: it counts in the total of 3 but is not listed as missing.
  const std::vector<std::string> nodes{"10.1.2.3", "2001:0db8:0:0:0:0:0:1", "not-an-address"};
  struct Case {
    std::string name, value;  // value "-": not set
    std::string want;
  } cases[] = {
      {"allow-axfr-ips", "10.0.0.0/8, 2001:db8::1", "pass: all 3 node IPs present"},
      {"allow-axfr-ips", "10.0.0.0/8\t2001:db8::1", "pass: all 3 node IPs present"},
      {"allow-axfr-ips", "0.0.0.0/0, ::/0, !10.1.2.3", "FAIL: MISSING node IPs: 10.1.2.3"},
      {"allow-axfr-ips", "!10.0.0.0/8, 10.1.2.3, 2001:db8::/32", "pass: all 3 node IPs present"},
      {"allow-axfr-ips", "-", "FAIL: 'allow-axfr-ips' not set in pdns.conf"},
      {"allow-axfr-ips", " ", "FAIL: 'allow-axfr-ips' not set in pdns.conf"},
      {"allow-notify-from", "-", "pass: not set (defaults to 0.0.0.0/0,::/0 — all 3 node IPs present)"},
      {"allow-notify-from", "10.1.2.3", "FAIL: MISSING node IPs: 2001:db8::1"},
      {"also-notify", "10.1.2.3:5300, [2001:db8::1]:53", "FAIL: MISSING node IPs: 10.1.2.3"},
      {"also-notify", "10.0.0.0/8 10.1.2.3:53 2001:db8::1", "pass: all 3 node IPs present"},
      {"also-notify", "10.0.0.0/8", "FAIL: MISSING node IPs: 10.1.2.3, 2001:db8::1"},
      {"forward-notify", "", "FAIL: 'forward-notify' not set in pdns.conf"},
  };
  for (const auto& c : cases) {
    SettingsTable settings;
    // Only "-" leaves the key out of the text. An empty or blank value still writes a key= line,
    // which is a different input.
    if (c.value != "-") settings[c.name] = c.value;
    EXPECT_EQ(outcome(audit(settings, nodes), c.name), c.want) << c.name << "=" << c.value;
  }
  // Loopback nodes are served by the transfer default.
  EXPECT_EQ(outcome(audit({}, {"127.0.0.5", "::1"}), "allow-axfr-ips"),
            "pass: not set (defaults to 127.0.0.0/8,::1 — all 2 node IPs present)");
}

TEST(PowerDNSAudit, AWellSetServerIsHealthyAndNoNodesNeverIs) {
  const SettingsTable good{{"primary", "yes"},
                           {"disable-axfr", "no"},
                           {"allow-axfr-ips", "127.0.0.0/8, 192.0.2.1"},
                           {"allow-notify-from", "0.0.0.0/0, ::/0"},
                           {"also-notify", "192.0.2.1"},
                           {"forward-notify", "192.0.2.1"},
                           {"allow-unsigned-notify", "yes"}};
  auto r = audit(good);
  EXPECT_TRUE(r.Healthy) << r.String();
  std::vector<std::string> checks;
  for (const auto& x : r.Results) {
    checks.push_back(x.Check);
    EXPECT_FALSE(x.Advisory) << x.Check;
  }
  // The order is checked too: three switches, then four lists. The outer parentheses keep the
  // commas in the braces from splitting the macro's arguments.
  EXPECT_EQ(checks, (std::vector<std::string>{"primary", "disable-axfr", "allow-unsigned-notify", "allow-axfr-ips",
                                              "allow-notify-from", "also-notify", "forward-notify"}));

  auto none = audit(good, {});
  EXPECT_EQ(outcome(none, "node-ips"), "FAIL: No node IPs available — skipping IP presence checks");
  EXPECT_FALSE(none.Healthy);
}

// Without the file there is a single result: the built-in defaults are not judged as if they were
// the server's settings.
TEST(PowerDNSAudit, AMissingFileEndsTheAudit) {
  testutil::TempDir dir;
  const ServerDefaults defaults = ServerDefaults::builtIn();
  const ServerReading reading{.files = support::systemFileSystem(), .defaults = defaults};
  auto r = checkPowerDNS(SlaveList({"192.0.2.1"}), dir.file("pdns.conf"), reading);
  ASSERT_EQ(r.Results.size(), 1u);
  EXPECT_EQ(outcome(r, "config-file"), "FAIL: pdns.conf not found at " + dir.file("pdns.conf"));
  EXPECT_EQ(r.ServerType, "powerdns");
  EXPECT_FALSE(r.Healthy);

  // A file that cannot be read sets nothing.
  std::filesystem::create_directory(dir.file("pdns.conf"));
  // A directory now stands under the file's name: it exists, so config-file passes, but it gives
  // no text, so also-notify is judged as unset. Unlike file permissions, this also works when the
  // test runs as root.
  auto unreadable = checkPowerDNS(SlaveList({"192.0.2.1"}), dir.file("pdns.conf"), reading);
  EXPECT_EQ(outcome(unreadable, "config-file"), "pass: " + dir.file("pdns.conf"));
  EXPECT_EQ(outcome(unreadable, "also-notify"), "FAIL: 'also-notify' not set in pdns.conf");
}
