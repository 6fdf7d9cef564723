// The rule of what named does for a slave and each zone, on configuration
// texts; the live named judges the same shapes in the differential test.
#include "dns/bind/coverage.h"

#include <gtest/gtest.h>

#include "dns/bind/slave_config.h"
#include "support/textfmt.h"
#include "testutil/memory_files.h"

namespace bind = vodarurer::dns::bind;
using vodarurer::dns::CoverageVerdict;
using vodarurer::dns::SlaveList;
using vodarurer::testutil::MemoryFiles;

namespace {

const std::string kAcls = "acl nodes { 192.0.2.0/24; };\nacl denying { !192.0.2.1; any; };\n";

bind::ServerFacts machine() {
  return {.localAddresses = {*vodarurer::support::IPAddress::parse("10.1.1.1")},
          .localNetworks = {*vodarurer::support::IPNetwork::parse("192.0.2.0/24")}};
}

CoverageVerdict verdictOf(const std::string& text, const std::vector<std::string>& slaves,
                          const std::string& view = "") {
  MemoryFiles files;
  files.files["/etc/bind/named.conf"] = kAcls + text;
  auto reading = bind::readSlaveConfig(files, "/etc/bind/named.conf");
  EXPECT_TRUE(reading.has_value());
  if (!reading) return {};
  return bind::coverageVerdict(
      bind::decideCoverage(reading->access, {.view = view, .excluded = {"localhost"}}, SlaveList(slaves), machine()));
}

// The verdict for one slave, as the status command shows it.
std::string said(const CoverageVerdict& v) {
  if (v.covered()) return v.slaves.front().state == vodarurer::dns::SlaveVerdict::State::covered ? "covered" : "default";
  return vodarurer::support::join(vodarurer::dns::coverageGapLines(v), "; ");
}

}  // namespace

// Each zone is judged by the list that decides for it: the zone's own, else
// its view's, else the options'; without any, everyone may transfer. It is
// notified when notify is not off where it is set, and the also-notify that
// decides names the slave on port 53.
TEST(BindCoverage, EachZoneIsJudgedByTheListThatDecidesForIt) {
  const std::string notify = "also-notify { 192.0.2.1; };";
  const std::string zone = "zone \"a.test\" { type primary; file \"a\"; ";
  struct Case {
    std::string text, want;
  } cases[] = {
      {"options { allow-transfer { 192.0.2.1; }; " + notify + " };\n" + zone + "};", "covered"},
      {"options { " + notify + " };\n" + zone + "};", "default"},
      {"options { allow-transfer { nodes; }; " + notify + " };\n" + zone + "};", "covered"},
      {"options { allow-transfer { !denying; 192.0.2.1; }; " + notify + " };\n" + zone + "};", "covered"},
      {"options { allow-transfer { !nodes; 192.0.2.1; }; " + notify + " };\n" + zone + "};",
       "192.0.2.1: server lists (transfer) in a.test"},
      {"options { allow-transfer { localnets; }; " + notify + " };\n" + zone + "};", "covered"},
      {"options { allow-transfer { localhost; }; " + notify + " };\n" + zone + "};",
       "192.0.2.1: server lists (transfer) in a.test"},
      // the zone's own list replaces the options'
      {"options { allow-transfer { any; }; " + notify + " };\n" + zone + "allow-transfer { 10.0.0.1; }; };",
       "192.0.2.1: zone lists (transfer) in a.test"},
      {"options { allow-transfer { none; }; " + notify + " };\n" + zone + "allow-transfer { nodes; }; };", "covered"},
      {"options { " + notify + " };\n" + zone + "also-notify { 10.0.0.1; }; };",
       "192.0.2.1: zone lists (notify) in a.test"},
      {"options { " + notify + " };\n" + zone + "notify no; };",
       "192.0.2.1: zone notify off (notify) in a.test — notify is off"},
      {"options { " + notify + " notify no; };\n" + zone + "notify explicit; };", "default"},
      {"options { " + notify + " notify no; };\n" + zone + "};",
       "192.0.2.1: server lists (notify) in a.test — notify is off"},
      {"options { " + notify + " notify primary-only; };\nzone \"a.test\" { type secondary; primaries { 10.0.0.9; }; file \"a\"; };",
       "192.0.2.1: server lists (notify) in a.test — notify is off"},
      {"options { also-notify { 192.0.2.1 port 5300; }; };\n" + zone + "};",
       "192.0.2.1: server lists (notify) in a.test"},
      {"options { also-notify port 5300 { 192.0.2.1; }; };\n" + zone + "};",
       "192.0.2.1: server lists (notify) in a.test"},
      {"options { also-notify port 5300 { 192.0.2.1 port 53; }; };\n" + zone + "};", "default"},
      {"options { allow-transfer port 5300 { any; }; " + notify + " };\n" + zone + "};",
       "192.0.2.1: server lists (transfer) in a.test — port or transport of the list"},
      {"options { listen-on port 5300 { any; }; allow-transfer port 5300 { any; }; " + notify + " };\n" + zone + "};",
       "covered"},
      {"options { blackhole { nodes; }; " + notify + " };\n" + zone + "};",
       "192.0.2.1: server lists (transfer) — blackhole drops its requests"},
      {"options { " + notify + " };\nzone \"a.test\" { type forward; forwarders { 10.0.0.1; }; };",
       "192.0.2.1: zone kind (transfer, notify) in a.test — type forward"},
      // excluded zones are never uploaded, so never judged
      {"options { " + notify + " };\n" + zone + "};\nzone \"localhost\" { type primary; file \"l\"; notify no; };",
       "default"},
      // no zone yet: the settings zones to come will have
      {"options { allow-transfer { none; }; };", "192.0.2.1: server lists (transfer, notify)"},
  };
  for (const auto& c : cases) EXPECT_EQ(said(verdictOf(c.text, {"192.0.2.1"})), c.want) << c.text;
}

// Only the zones of the view the listing keeps count, and the slave must
// reach that view: an earlier view that takes its requests serves it
// another copy or none; a view it never reaches decides nothing for it.
TEST(BindCoverage, TheSlaveMustReachTheViewTheZonesAreReadFrom) {
  const std::string zones = "zone \"a.test\" { type primary; file \"a\"; };";
  const std::string external = "view \"external\" { match-clients { any; }; " + zones + " };\n";
  struct Case {
    std::string text, want;
  } cases[] = {
      {"options { also-notify { 192.0.2.1; }; };\nview \"internal\" { match-clients { 10.0.0.0/8; }; allow-transfer "
       "{ none; }; " + zones + " };\n" + external,
       "default"},
      {"options { also-notify { 192.0.2.1; }; };\nview \"internal\" { match-clients { nodes; }; " + zones + " };\n" +
           external,
       "192.0.2.1: other view (transfer) in a.test — view \"internal\" takes its requests first"},
      {"options { also-notify { 192.0.2.1; }; };\nview \"internal\" { match-clients { nodes; }; "
       "match-recursive-only yes; " + zones + " };\n" + external,
       "default"},
      {"options { also-notify { 192.0.2.1; }; };\nview \"external\" { match-clients { !nodes; any; }; " + zones +
           " };\n",
       "192.0.2.1: other view (transfer) in a.test — no view takes its requests"},
      {"options { also-notify { 192.0.2.1; }; };\nview \"external\" { match-clients { any; }; allow-transfer { "
       "10.0.0.1; }; " + zones + " };\n",
       "192.0.2.1: view lists (transfer) in a.test"},
      {"options { };\nview \"external\" { match-clients { any; }; also-notify { 192.0.2.1; }; notify no; " + zones +
           " };\n",
       "192.0.2.1: view lists (notify) in a.test — notify is off"},
      // a zone in-view is the other view's zone, with that view's settings
      {"options { also-notify { 192.0.2.1; }; };\nview \"internal\" { match-clients { 10.0.0.0/8; }; allow-transfer { "
       "none; }; " + zones + " };\nview \"external\" { match-clients { any; }; zone \"a.test\" { in-view \"internal\"; "
       "}; };\n",
       "192.0.2.1: view lists (transfer) in a.test"},
  };
  for (const auto& c : cases) EXPECT_EQ(said(verdictOf(c.text, {"192.0.2.1"}, "external")), c.want) << c.text;
}

// Per slave, in the order first sent, each once; zones named up to a bound
// and counted beyond it.
TEST(BindCoverage, SlavesOnceInTheirOrderZonesBoundedAndCounted) {
  std::string text = "options { allow-transfer { 192.0.2.1; 192.0.2.2; }; also-notify { 192.0.2.1; 192.0.2.2; }; };\n";
  for (int i = 0; i < 13; i++) {
    text += "zone \"z" + std::to_string(i) + ".test\" { type primary; file \"z\"; allow-transfer { 192.0.2.2; }; };\n";
  }
  const CoverageVerdict v = verdictOf(text, {"192.0.2.2", "not-an-ip", "192.0.2.1", "192.0.2.2"});
  ASSERT_EQ(v.slaves.size(), 2u);
  EXPECT_EQ(v.slaves[0].slave, "192.0.2.2");
  EXPECT_TRUE(v.slaves[0].served());
  ASSERT_EQ(v.slaves[1].gaps.size(), 1u);
  EXPECT_EQ(v.slaves[1].gaps[0].zones.size(), vodarurer::dns::kGapZonesNamed);
  EXPECT_EQ(v.slaves[1].gaps[0].zoneCount, 13u);
  EXPECT_EQ(vodarurer::dns::coverageGapLines(v).front(),
            "192.0.2.1: zone lists (transfer) in z0.test z1.test z2.test z3.test z4.test z5.test z6.test z7.test "
            "z8.test z9.test (+3 more)");
}

// A chain of ACLs, each naming the one below six times, is judged once per
// ACL: twelve levels would take 6^12 steps if each name were judged afresh.
TEST(BindCoverage, ChainsOfAclsAreJudgedInTimeLinearInTheirSize) {
  std::string text = "acl l0 { 192.0.2.1; };\n";
  for (int level = 1; level <= 12; level++) {
    text += "acl l" + std::to_string(level) + " {";
    for (int k = 0; k < 6; k++) text += " !l" + std::to_string(level - 1) + "x; l" + std::to_string(level - 1) + ";";
    text += " };\n";
  }
  for (int level = 0; level < 12; level++) text += "acl l" + std::to_string(level) + "x { 10.0.0.1; };\n";
  text += "options { allow-transfer { l12; }; also-notify { 192.0.2.1; }; };\nzone \"a.test\" { type primary; file \"a\"; };";
  EXPECT_EQ(said(verdictOf(text, {"192.0.2.1"})), "covered");
  EXPECT_EQ(said(verdictOf(text, {"192.0.2.9"})), "192.0.2.9: server lists (transfer, notify) in a.test");
}

// A nested list merged into its parent may bring a list of its own with
// negations; that list is judged in its place.
TEST(BindCoverage, ListsNestedInMergedListsAreJudgedInTheirPlace) {
  const std::string zone = "zone \"a.test\" { type primary; file \"a\"; };";
  EXPECT_EQ(said(verdictOf("options { allow-transfer { { { !192.0.2.9; 192.0.2.0/24; }; }; }; also-notify { 192.0.2.1; "
                           "}; };\n" + zone,
                           {"192.0.2.1"})),
            "covered");
  EXPECT_EQ(said(verdictOf("options { allow-transfer { { { !192.0.2.1; any; }; }; }; also-notify { 192.0.2.1; }; };\n" +
                               zone,
                           {"192.0.2.1"})),
            "192.0.2.1: server lists (transfer) in a.test");
}
