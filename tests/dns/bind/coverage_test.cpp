#include "dns/bind/coverage.h"

#include <gtest/gtest.h>

#include "testutil/memory_files.h"
#include "testutil/tempdir.h"

namespace bind = vodarurer::dns::bind;
using vodarurer::testutil::MemoryFiles;
using vodarurer::testutil::TempDir;
using IPs = std::vector<std::string>;

namespace {

IPs missingFor(const std::string& text, const IPs& slaves) {
  MemoryFiles files;
  files.files["/etc/bind/named.conf"] = text;
  files.files["/etc/bind/acls.conf"] = "acl Nodes { 192.0.2.0/24; };\nacl denying { !192.0.2.1; any; };\n";
  auto r = bind::CheckBindSlaveIPs("/etc/bind/named.conf", vodarurer::dns::SlaveList(slaves), files);
  EXPECT_TRUE(r.has_value()) << r.error().message();
  if (!r) return {"<error>"};
  EXPECT_EQ(r->allPresent, r->missing.empty());
  return r->missing;
}

}  // namespace

// A slave is covered when named lets it transfer every zone (the first
// element that matches it decides; without a list everyone may) and sends
// it NOTIFY on the DNS port, wherever zones are served from.
TEST(CheckBindSlaveIPs, ASlaveIsCoveredWhenNamedLetsItTransferAndNotifiesIt) {
  const std::string notify = "also-notify { 192.0.2.1; }; ";
  struct Case {
    std::string options, rest;
    bool covered;
  } cases[] = {
      {"allow-transfer { 192.0.2.1; }; " + notify, "", true},
      {notify, "", true},  // named's default lets everyone transfer
      {"allow-transfer { 192.0.2.1; };", "", false},
      {"allow-transfer { none; 192.0.2.1; }; " + notify, "", false},
      {"allow-transfer { NONE; 192.0.2.1; }; " + notify, "", false},
      {"allow-transfer { !192.0.2.0/24; 192.0.2.1; }; " + notify, "", false},
      {"allow-transfer { !nodes; 192.0.2.1; }; " + notify, "", false},
      {"allow-transfer { !unknown-acl; 192.0.2.1; }; " + notify, "", false},
      {"allow-transfer { 192.0.2.1; none; }; " + notify, "", true},
      {"allow-transfer { key \"k\"; !192.0.2.9; !none; 192.0.2.1; }; " + notify, "", true},
      {"allow-transfer { !denying; 192.0.2.1; }; " + notify, "", true},  // an ACL's own denial is no match
      {"allow-transfer { nodes; }; " + notify, "", true},
      {"allow-transfer port 53 { any; }; " + notify, "", true},
      {"allow-transfer { any; }; notify no; " + notify, "", false},
      {"allow-transfer { any; }; also-notify { 192.0.2.1 port 5353; };", "", false},
      {"allow-transfer { any; }; also-notify { 192.0.2.1 port 53 key \"k\"; };", "", true},
      {"allow-transfer { any; }; " + notify, "view \"v\" { allow-transfer { 192.0.2.9; }; };", false},
      {"allow-transfer { any; }; " + notify, "view \"v\" { notify no; };", false},
      {"allow-transfer { any; }; " + notify, "view \"v\" { zone \"z\" { allow-transfer { none; }; }; };", false},
      {"allow-transfer { any; }; " + notify, "zone \"z\" { also-notify { 192.0.2.9; }; };", false},
      {"allow-transfer { any; }; " + notify, "zone \"z\" { allow-transfer { 192.0.2.1; }; };", true},
      {"allow-transfer { any; }; /* " + notify + "*/", "", false},
  };
  for (const auto& c : cases) {
    const std::string text = "include \"/etc/bind/acls.conf\";\noptions { " + c.options + " };\n" + c.rest + "\n";
    EXPECT_EQ(missingFor(text, {"192.0.2.1"}).empty(), c.covered) << text;
  }
}

TEST(CheckBindSlaveIPs, SlavesAreNamedInTheirCanonicalFormsInTheirOrder) {
  const std::string text = "options { allow-transfer { 192.0.2.1; 2001:db8::1; }; "
                           "also-notify { 192.0.2.1; 2001:DB8::1; 10.0.0.1; }; };\n";
  EXPECT_EQ(missingFor(text, {"10.0.0.1", " 2001:0DB8:0:0::1 ", "not-an-ip", "192.0.2.9", "10.0.0.1", "192.0.2.1"}),
            (IPs{"10.0.0.1", "192.0.2.9", "10.0.0.1"}));
  EXPECT_EQ(missingFor(text, {}), IPs{});
}

TEST(CheckBindSlaveIPs, OnlyTheTopLevelFileCanFail) {
  TempDir dir;
  EXPECT_EQ(bind::CheckBindSlaveIPs("  ", {"192.0.2.1"}).error().message(), "named_conf_path is empty");
  auto r = bind::CheckBindSlaveIPs(dir.file("absent.conf"), {"192.0.2.1"});
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().message(), "open " + dir.file("absent.conf") + ": no such file or directory");
  const std::string conf =
      dir.write("named.conf",
                "include \"" + dir.file("missing.conf") + "\";\noptions { also-notify { 192.0.2.1; }; };\n");
  EXPECT_TRUE(bind::CheckBindSlaveIPs(conf, {"192.0.2.1"})->allPresent);
}
