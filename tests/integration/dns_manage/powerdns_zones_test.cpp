// Zone management against a real pdns_server on the sqlite3 backend: a
// zone added answers at once with the template's SOA, set-soa's timers are
// what the server answers, a removed zone stops answering and its saved
// records load back, and every failure leaves the server's data as it was.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "managed_bind.h"
#include "managed_powerdns.h"
#include "support/textfmt.h"
#include "testutil/dig_answers.h"
#include "testutil/tempdir.h"

using namespace vodarurer::testutil;

namespace {

std::vector<std::string> savedFiles(const std::string& dir, const std::string& zone) {
  std::vector<std::string> names;
  if (!std::filesystem::exists(dir)) return names;
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    if (e.path().filename().string().starts_with(zone + ".zone.deleted-")) names.push_back(e.path());
  }
  return names;
}

bool logged(const std::string& log, const std::string& line) { return log.find(line) != std::string::npos; }

}  // namespace

TEST_F(ManagedPowerDNS, EveryCommandWorksOnTheRunningServer) {
  // The server has answered REFUSED for the zone, and would repeat that
  // from its cache for a minute.
  ASSERT_EQ(status("example.test"), "REFUSED");
  auto added = dns("zones add example.test 192.0.2.53 7200");
  ASSERT_EQ(added.exitCode, 0) << added.out << added.err;
  const std::string today = vodarurer::support::formatUTC(std::chrono::system_clock::now(), "%Y%m%d");
  const std::int64_t first = std::stoll(today + "01");
  EXPECT_EQ(servedSOA("example.test"),
            "ns1.example.test. hostmaster.example.test. " + std::to_string(first) + " 3600 900 1209600 86400\n");
  EXPECT_EQ(server->dig({"+short", "ns1.example.test", "A"}).output, "192.0.2.53\n");
  // A primary zone, which the server notifies the slaves of.
  EXPECT_EQ(server->pdnsutil({"list-all-zones", "primary"}).output, "example.test\n");
  EXPECT_TRUE(failedWith(dns("zones add Example.Test."), "zone already exists in PowerDNS: example.test"));

  auto list = dns("zones list");
  EXPECT_EQ(list.exitCode, 0);
  EXPECT_EQ(list.out, "example.test\n");
  for (const char* command : {"zones check example.test", "check zone example.test", "zones reload example.test",
                              "zones reconfig", "check conf"}) {
    auto r = dns(command);
    EXPECT_EQ(r.exitCode, 0) << command << "\n" << r.out << r.err;
  }
  auto clean = dns("zones check-soa example.test");
  EXPECT_EQ(clean.exitCode, 0);
  EXPECT_EQ(clean.out, "checked 1 zone(s): 1 clean, 0 warning(s), 0 danger(s)\n");
  EXPECT_TRUE(failedWith(dns("rndc status"),
                         "rndc controls BIND, and this server runs PowerDNS (dns_server=powerdns): use pdns_control"));

  auto dry = dns("zones set-soa --dry-run example.test");
  ASSERT_EQ(dry.exitCode, 0) << dry.out << dry.err;
  EXPECT_EQ(dry.out, "example.test: applied refresh,retry,expire,minimum,serial,ttl serial " + std::to_string(first) +
                         "->" + std::to_string(first + 1) + " [dry-run]\n");
  EXPECT_EQ(soaSerial(servedSOA("example.test")), first);

  auto set = dns("zones set-soa example.test");
  ASSERT_EQ(set.exitCode, 0) << set.out << set.err;
  EXPECT_EQ(servedSOA("example.test"), "ns1.example.test. hostmaster.example.test. " + std::to_string(first + 1) +
                                           " 86400 7200 3600000 900\n");
  // The SOA record's own TTL is the one set-soa sets.
  std::istringstream answer(server->dig({"+noall", "+answer", "example.test", "SOA"}).output);
  std::string owner;
  std::int64_t ttl = 0;
  answer >> owner >> ttl;
  EXPECT_EQ(ttl, 900) << answer.str();
  auto low = dns("zones set-soa --ttl 30 --no-serial example.test");
  ASSERT_EQ(low.exitCode, 0) << low.out << low.err;
  auto warned = dns("zones check-soa example.test");
  EXPECT_EQ(warned.out,
            "example.test:\n  [WARN ] ttl=30 — $TTL is very low; expect heavy query volume; suggest 300\n"
            "checked 1 zone(s): 0 clean, 1 warning(s), 0 danger(s)\n");

  auto bumped = dns("zones bump-serial example.test");
  ASSERT_EQ(bumped.exitCode, 0) << bumped.out << bumped.err;
  EXPECT_EQ(bumped.out, std::to_string(first + 2) + "\n");
  EXPECT_EQ(soaSerial(servedSOA("example.test")), first + 2);

  auto removed = dns("zones remove example.test");
  ASSERT_EQ(removed.exitCode, 0) << removed.out << removed.err;
  EXPECT_EQ(status("example.test"), "REFUSED");
  const auto saved = savedFiles(zoneDir, "example.test");
  ASSERT_EQ(saved.size(), 1u);
  auto gone = dns("zones check-soa --strict example.test");
  EXPECT_TRUE(failedWith(gone, "1 danger-level SOA issue(s) found"));
  EXPECT_EQ(gone.out, "example.test: error: zone not found in PowerDNS: example.test\n"
                      "checked 1 zone(s): 0 clean, 0 warning(s), 1 danger(s)\n");

  // The saved records are the zone as it was: loaded back, it answers again.
  auto loaded = server->pdnsutil({"load-zone", "example.test", saved[0]});
  ASSERT_TRUE(loaded.ok()) << loaded.errors;
  ASSERT_EQ(dns("zones reload example.test").exitCode, 0);
  EXPECT_EQ(servedSOA("example.test"), "ns1.example.test. hostmaster.example.test. " + std::to_string(first + 2) +
                                           " 86400 7200 3600000 900\n");

  const std::string log = readAll(actionLog);
  for (const std::string& line : std::vector<std::string>{
           " action=add-zone zone=example.test engine=powerdns ttl=7200 ns_ip=192.0.2.53\n",
        " action=set-soa zone=example.test engine=powerdns applied=[refresh retry expire minimum serial ttl] "
        "old_serial=" + std::to_string(first) + " new_serial=" + std::to_string(first + 1) + "\n",
        " action=bump-serial zone=example.test engine=powerdns old=" + std::to_string(first + 1) +
            " new=" + std::to_string(first + 2) + "\n",
        " action=remove-zone zone=example.test engine=powerdns saved_to=" + saved[0] + "\n"}) {
    EXPECT_TRUE(logged(log, line)) << line << "\n" << log;
  }
}

// A pdnsutil that fails where the real one might: the records check, or a
// database that takes no writes. Each failure leaves the zones as they were.
TEST_F(ManagedPowerDNS, FailuresLeaveTheDataAsItWas) {
  ASSERT_EQ(dns("zones add example.test").exitCode, 0);
  const std::string soa = servedSOA("example.test");
  const std::string records = this->records("example.test");
  ASSERT_NE(soa, "");

  // A check that refuses the new zone: the zone created for it goes again.
  TempDir bin;
  pdnsutil = bin.write("pdnsutil",
                       "#!/bin/sh\n[ \"$1\" = check-zone ] && { echo 'Checked 3 records, 1 errors' >&2; exit 1; }\n"
                       "exec " + server->pdnsutilWrapper() + " \"$@\"\n",
                       0755);
  const auto refusal = [&](const std::string& zone) {
    return "command failed: " + pdnsutil + " [check-zone " + zone + "]: exit status 1: Checked 3 records, 1 errors";
  };
  EXPECT_TRUE(failedWith(dns("zones add half.test"), refusal("half.test")));
  EXPECT_FALSE(server->pdnsutil({"list-zone", "half.test"}).ok());
  EXPECT_EQ(status("half.test"), "REFUSED");
  EXPECT_TRUE(failedWith(dns("zones set-soa example.test"), refusal("example.test")));
  EXPECT_TRUE(logged(readAll(actionLog), " action=undo for=add-zone zone=half.test path=powerdns:half.test err="));
  pdnsutil = server->pdnsutilWrapper();

  // The database file read-only, as a backend that stores nothing: pdnsutil
  // says why, and nothing is changed.
  const std::string db = server->dir() + "/pdns.sqlite3";
  const std::string readOnly =
      "sh -c 'mount --bind " + shellQuote(db) + " " + shellQuote(db) + " && mount -o remount,ro,bind " +
      shellQuote(db) + " && exec \"$0\" \"$@\"'";
  const std::string refused = "PowerDNS did not store the change — its backend may be read-only or serve zone files "
                              "as they are (launch=bind): command failed: " + pdnsutil + " [";
  for (const char* command : {"zones add other.test", "zones set-soa example.test", "zones bump-serial example.test",
                              "zones remove example.test"}) {
    auto r = dns(command, readOnly);
    EXPECT_EQ(r.exitCode, 1) << command << "\n" << r.out << r.err;
    EXPECT_NE(r.err.find(" dns command failed: " + refused), std::string::npos) << command << "\n" << r.err;
  }
  EXPECT_EQ(this->records("example.test"), records);
  EXPECT_EQ(servedSOA("example.test"), soa);
  EXPECT_FALSE(server->pdnsutil({"list-zone", "other.test"}).ok());
  EXPECT_TRUE(savedFiles(zoneDir, "example.test").empty());
}

namespace {

// PowerDNS serving zone files through its bind backend, from a named.conf
// of its own.
class BindBackedPowerDNS : public ManagedPowerDNS {
 public:
  void SetUp() override {
    if (!std::filesystem::exists("/usr/lib/x86_64-linux-gnu/pdns/libbindbackend.so")) {
      GTEST_SKIP() << "needs pdns-backend-bind";
    }
    zoneFile = files.write("example.test.zone",
                           "$TTL 3600\n@ IN SOA ns1.example.test. hostmaster.example.test. 2025031501 3600 900 "
                           "1209600 86400\n@ IN NS ns1.example.test.\nns1 IN A 127.0.0.1\n");
    namedConf = files.write("named.conf", "zone \"example.test\" { type master; file \"" + zoneFile + "\"; };\n");
    backendConf = "launch=bind\nbind-config=" + namedConf + "\n";
    ManagedPowerDNS::SetUp();
  }

  TempDir files;
  std::string zoneFile, namedConf;
};

}  // namespace

// The bind backend serves zone files as they are: the zones are listed,
// checked, judged and reloaded, and every change is refused with nothing
// touched. (The BIND path does not serve here: it drives named's own tools.)
TEST_F(BindBackedPowerDNS, ReadsChecksAndReloadsButChangesNothing) {
  auto list = dns("zones list");
  EXPECT_EQ(list.out, "example.test\n") << list.err;
  for (const char* command : {"zones check example.test", "zones check-soa example.test"}) {
    auto r = dns(command);
    EXPECT_EQ(r.exitCode, 0) << command << "\n" << r.out << r.err;
  }
  ASSERT_EQ(soaSerial(servedSOA("example.test")), 2025031501);

  // An edit of the zone file is served once reloaded.
  std::string text = readAll(zoneFile);
  text.replace(text.find("2025031501"), 10, "2025031502");
  std::ofstream(zoneFile) << text;
  auto reloaded = dns("zones reload example.test");
  ASSERT_EQ(reloaded.exitCode, 0) << reloaded.out << reloaded.err;
  EXPECT_EQ(soaSerial(servedSOA("example.test")), 2025031502);

  const std::string conf = readAll(namedConf);
  for (const char* command : {"zones add other.test", "zones remove example.test", "zones set-soa example.test",
                              "zones bump-serial example.test"}) {
    auto r = dns(command);
    EXPECT_EQ(r.exitCode, 1) << command << "\n" << r.out << r.err;
    EXPECT_NE(r.err.find(" dns command failed: PowerDNS did not store the change — its backend may be read-only or "
                         "serve zone files as they are (launch=bind): command failed: " + pdnsutil + " ["),
              std::string::npos)
        << command << "\n" << r.err;
  }
  EXPECT_EQ(readAll(zoneFile), text);
  EXPECT_EQ(readAll(namedConf), conf);
  EXPECT_EQ(soaSerial(servedSOA("example.test")), 2025031502);
  EXPECT_TRUE(savedFiles(zoneDir, "example.test").empty());
}
