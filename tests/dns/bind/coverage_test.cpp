#include "dns/bind/coverage.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "testutil/tempdir.h"

namespace bind = vodarurer::dns::bind;
using vodarurer::testutil::TempDir;
using IPs = std::vector<std::string>;

namespace {

IPs missingFor(const std::string& conf, const IPs& slaves) {
  auto r = bind::CheckBindSlaveIPs(conf, slaves);
  EXPECT_TRUE(r.has_value()) << r.error().message();
  if (!r) return {"<error>"};
  EXPECT_EQ(r->allPresent, r->missing.empty());
  return r->missing;
}

}  // namespace

TEST(CheckBindSlaveIPs, FindsAddressesInEveryTransferAndNotifyList) {
  TempDir dir;
  dir.write("zones/z.conf", "zone \"z\" {\n  type master;\n  also-notify { 192.0.2.3; };\n};\n");
  dir.write("unreadable/x", "");
  std::string conf = dir.write("named.conf", "options {\n  directory \"" + dir.path() + "\";" + R"(
  allow-transfer { 192.0.2.1; key xfr; 10.0.0.0/8; any; };
  // allow-transfer { 192.0.2.9; };
};
include "zones/z.conf";
include "unreadable" ;
include "missing.conf";
view "v" {
  zone "n" { allow-notify {
    2001:db8::1;
  }; };
};
zone "spaced" { allow-transfer { 192.0.2.7; } ; };
zone "ipv4-then-word" { ALLOW-TRANSFER{192.0.2.8;}; };
)");
  IPs slaves = {"192.0.2.1", "192.0.2.3", " 2001:0DB8:0:0::1 ", "192.0.2.9", "10.0.0.1", "10.0.0.0",
                "192.0.2.7", "192.0.2.8", "not-an-ip", "192.0.2.9"};
  EXPECT_EQ(missingFor(conf, slaves), (IPs{"192.0.2.9", "10.0.0.1", "192.0.2.9"}));
  EXPECT_EQ(missingFor(conf, {"192.0.2.1"}), IPs{});
  EXPECT_TRUE(bind::CheckBindSlaveIPs(conf, {})->allPresent);
}

TEST(CheckBindSlaveIPs, OnlyTheTopLevelFileCanFail) {
  TempDir dir;
  EXPECT_EQ(bind::CheckBindSlaveIPs("  ", {"192.0.2.1"}).error().message(), "named_conf_path is empty");
  auto r = bind::CheckBindSlaveIPs(dir.file("absent.conf"), {"192.0.2.1"});
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().message(), "open " + dir.file("absent.conf") + ": no such file or directory");
}

TEST(ExtractIPsToSet, TakesAddressesAndSkipsTheRest) {
  std::unordered_set<std::string> set;
  bind::extractIPsToSet(" 192.0.2.1; key \"k\"; 10.1.0.0/16; 2001:DB8::5; ::1; 192.0.2.2 port 53; !198.51.100.1; "
                        "300.1.1.1; ::ffff:203.0.113.4; none;",
                        set);
  std::unordered_set<std::string> want = {"192.0.2.1", "10.1.0.0", "2001:db8::5", "192.0.2.2", "198.51.100.1"};
  // Neither "::1" nor "::ffff:203.0.113.4" is taken: the word boundaries cut
  // them into pieces that are not addresses.
  EXPECT_EQ(set, want);
}

TEST(DiffMissing, KeepsOrderAndDuplicates) {
  std::unordered_set<std::string> set = {"192.0.2.1", "2001:db8::1"};
  EXPECT_EQ(bind::diffMissing({"192.0.2.2", "2001:db8:0::1", "x", "192.0.2.2", "::ffff:192.0.2.1"}, set),
            (IPs{"192.0.2.2", "192.0.2.2"}));
}
