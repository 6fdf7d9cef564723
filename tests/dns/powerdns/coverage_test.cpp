#include "dns/powerdns/coverage.h"

#include <gtest/gtest.h>

#include "dns/powerdns/audit.h"
#include "dns/powerdns/conf_syntax.h"
#include "testutil/tempdir.h"

namespace pdns = vodarurer::dns::powerdns;
using vodarurer::testutil::TempDir;
using Lines = std::vector<std::string>;

namespace {

pdns::ServerReading reading() {
  static const auto defaults = pdns::ServerDefaults::builtIn();
  return {.files = vodarurer::support::systemFileSystem(), .defaults = defaults};
}

}  // namespace

// What a slave needs: to be let transfer and to be notified.
TEST(PDNSCoverage, SlavesNeedTransferAndNotify) {
  const std::string block =
      "# --- moor managed begin ---\nallow-axfr-ips=127.0.0.0/8, 192.0.2.1, 2001:db8::1\n"
      "allow-notify-from=0.0.0.0/0, ::/0\nalso-notify=192.0.2.1, 2001:db8::1\n# --- moor managed end ---\n";
  struct Case {
    const char* name;
    std::string conf;
    Lines slaves;
    Lines missing;
  };
  const std::vector<Case> cases = {
      {"the block serves its slaves", block, {"192.0.2.1", "2001:DB8:0::1"}, {}},
      {"notifies accepted from everyone serve no slave", block, {"192.0.2.7", "2001:db8::7"},
       {"192.0.2.7", "2001:db8::7"}},
      {"without the lists every slave is missing", "launch=gsqlite3\n", {"192.0.2.1", "2001:DB8::1"},
       {"192.0.2.1", "2001:db8::1"}},
      {"a network lets transfer; only the DNS port reaches the slave's server",
       "allow-axfr-ips=198.51.100.0/24\nalso-notify = 198.51.100.7:5300, [2001:db8::7]:53 # nodes\n"
       "allow-axfr-ips+=2001:db8::/64\n",
       {"198.51.100.7", "2001:db8::7", "198.51.100.8", "bogus"},
       {"198.51.100.7", "198.51.100.8"}},
      {"transfer alone, or notify alone, is not enough",
       "allow-axfr-ips=192.0.2.1\nalso-notify=192.0.2.2\nforward-notify=192.0.2.1, 192.0.2.2\n",
       {"192.0.2.1", "192.0.2.2"},
       {"192.0.2.1", "192.0.2.2"}},
      {"commented lines serve nothing", "# allow-axfr-ips=192.0.2.1\n# also-notify=192.0.2.1\n", {"192.0.2.1"},
       {"192.0.2.1"}},
      {"'+=' on a key left at its default adds to the default",
       "allow-axfr-ips+=192.0.2.1\nalso-notify=192.0.2.1, ::1\n", {"192.0.2.1", "::1", "192.0.2.2"}, {"192.0.2.2"}},
      {"a later line replaces an earlier one, as in the server",
       "allow-axfr-ips=192.0.2.1\nallow-axfr-ips=192.0.2.2\nallow-axfr-ips+=192.0.2.3\n"
       "also-notify=192.0.2.1, 192.0.2.2, 192.0.2.3\n",
       {"192.0.2.1", "192.0.2.2", "192.0.2.3"},
       {"192.0.2.1"}},
  };
  TempDir dir;
  for (const auto& c : cases) {
    auto coverage = pdns::CheckPDNSSlaveIPs(dir.write("pdns.conf", c.conf), vodarurer::dns::SlaveList(c.slaves), reading());
    ASSERT_TRUE(coverage) << c.name;
    EXPECT_EQ(coverage->missing, c.missing) << c.name;
    EXPECT_EQ(coverage->allPresent, c.missing.empty()) << c.name;
  }
}

// The coverage check and the audit ask the same judge, so they never say
// different things of one slave.
TEST(PDNSCoverage, TheCheckAndTheAuditAgree) {
  struct Case {
    std::string transfer, notify;
    bool served;
  } cases[] = {
      {"192.0.2.0/24, !192.0.2.1", "192.0.2.1", false},
      {"!192.0.2.0/24 192.0.2.1", "192.0.2.1", true},  // blanks separate as commas do
      {"192.0.2.1\t198.51.100.1", "192.0.2.1:53", true},
      {"192.0.2.1", "192.0.2.1:5353", false},
      {"192.0.2.1", "198.51.100.1 192.0.2.1", true},
      {"10.0.0.0/8", "192.0.2.1", false},
      {"", "192.0.2.1", false},  // set empty: no one may transfer
  };
  TempDir dir;
  for (const auto& c : cases) {
    const std::string conf =
        dir.write("pdns.conf", "allow-axfr-ips=" + c.transfer + "\nalso-notify=" + c.notify + "\n");
    auto coverage = pdns::CheckPDNSSlaveIPs(conf, {"192.0.2.1"}, reading());
    ASSERT_TRUE(coverage);
    EXPECT_EQ(coverage->allPresent, c.served) << c.transfer << " / " << c.notify;
    vodarurer::dns::HealthReport report{"powerdns", conf, {"192.0.2.1"}, {}, {}, true};
    pdns::auditPDNSSettings(report, *pdns::readEffectiveSettings(conf, reading()), {"192.0.2.1"});
    bool audited = true;
    for (const auto& r : report.Results) {
      if (r.Check == "allow-axfr-ips" || r.Check == "also-notify") audited = audited && r.OK;
    }
    EXPECT_EQ(audited, c.served) << c.transfer << " / " << c.notify;
  }
}

// What the server really uses: an include-dir file read after the block
// decides, and is named.
TEST(PDNSCoverage, IncludeDirOverridesTheBlock) {
  TempDir dir;
  const std::string conf = dir.write("pdns.conf", "include-dir=" + dir.file("pdns.d") +
                                                      "\nallow-axfr-ips=192.0.2.1\nalso-notify=192.0.2.1, 10.0.0.1\n");
  dir.write("pdns.d/axfr.conf", "allow-axfr-ips=10.0.0.1\n");
  auto coverage = pdns::CheckPDNSSlaveIPs(conf, {"192.0.2.1", "10.0.0.1"}, reading());
  ASSERT_TRUE(coverage);
  EXPECT_EQ(coverage->missing, Lines{"192.0.2.1"});
  ASSERT_EQ(coverage->includedManaged.size(), 1u);
  EXPECT_EQ(coverage->includedManaged[0].path, dir.file("pdns.d/axfr.conf"));
}

TEST(PDNSCoverage, WhichFileIsChecked) {
  TempDir dir;
  auto none = pdns::CheckPDNSSlaveIPs("  ", {"192.0.2.1"}, reading());
  ASSERT_TRUE(none);
  EXPECT_FALSE(none->allPresent);
  EXPECT_TRUE(none->missing.empty());
  EXPECT_FALSE(pdns::CheckPDNSSlaveIPs(dir.file("missing.conf"), {"192.0.2.1"}, reading()));

  const Lines candidates = {dir.file("powerdns/pdns.conf"), dir.file("pdns/pdns.conf")};
  const pdns::ReadingOf readingOf = [](const std::string&) { return reading(); };
  auto notFound = pdns::CheckPDNSSlaveIPsCompat({"192.0.2.1"}, candidates, vodarurer::support::systemFileSystem(), readingOf);
  ASSERT_TRUE(notFound);
  EXPECT_FALSE(notFound->slaves.allPresent);
  EXPECT_TRUE(notFound->slaves.missing.empty());
  EXPECT_EQ(notFound->path, "");

  dir.write("pdns/pdns.conf", "allow-axfr-ips=192.0.2.1\nalso-notify=192.0.2.1\n");
  auto second = pdns::CheckPDNSSlaveIPsCompat({"192.0.2.1"}, candidates, vodarurer::support::systemFileSystem(), readingOf);
  ASSERT_TRUE(second);
  EXPECT_TRUE(second->slaves.allPresent);
  EXPECT_EQ(second->path, dir.file("pdns/pdns.conf"));

  dir.write("powerdns/pdns.conf", "launch=gsqlite3\n");
  auto first = pdns::CheckPDNSSlaveIPsCompat({"192.0.2.1"}, candidates, vodarurer::support::systemFileSystem(), readingOf);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->slaves.missing, Lines{"192.0.2.1"});
  EXPECT_EQ(first->path, dir.file("powerdns/pdns.conf"));
}
