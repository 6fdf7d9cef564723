// Zone management beside a named that runs in a root of its own (named -t):
// every file its configuration names is read and written inside that root,
// as named reads it, and the server takes the changes up.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "testutil/dig_answers.h"
#include "testutil/named_sandbox.h"
#include "testutil/process.h"
#include "testutil/tempdir.h"

using namespace vodarurer::testutil;

namespace {

class ChrootedNamed : public ::testing::Test {
 public:
  void SetUp() override {
    if (!runningAsRoot()) GTEST_SKIP() << "needs root";
    named = std::make_unique<NamedSandbox>(
        NamedConfig{.inItsOwnRoot = true, .zones = {{.name = "ex.test"}, {.name = "gone.test"}}});
    const std::string d = named->dir();
    config = d + "/vodarurer.conf";
    std::ofstream(config) << "named_conf_path=" << named->confPath() << "\nrndc_path=" << named->wrapperDir()
                          << "/rndc\npath_strict_mode=false\n";
    ::chmod(config.c_str(), 0600);
    ASSERT_TRUE(named->start()) << named->log();
  }

  // vodarurer -c <its configuration> dns <args>, with the managed include
  // and the zone folder in the root (named by this machine's paths) and
  // the action log beside it.
  ProcessResult dns(const std::string& args) const {
    const std::string d = named->dir();
    const std::string script = "unset INVOCATION_ID; cd " + shellQuote(d) +
                               " && MOOR_MANAGED_INCLUDE=" + shellQuote(d + "/managed/zones.managed.conf") +
                               " MOOR_ZONE_DIR=" + shellQuote(d + "/zones") +
                               " MOOR_DNS_ACTION_LOG=" + shellQuote(d + "/actions.log") + " " +
                               shellQuote(programPath()) + " -c " + shellQuote(config) + " dns " + args;
    return runProgram(inPrivateMounts(script));
  }

  // The file in the root the sandbox wrote for the zone.
  std::string zoneFile(const std::string& zone) const {
    for (const auto& e : std::filesystem::directory_iterator(named->dir() + "/zones")) {
      const std::string name = e.path().filename();
      if (name.starts_with(zone + ".") && name.ends_with(".zone")) return e.path();
    }
    return "";
  }

  // Waits a few seconds for the server to give the zone's serial.
  bool servesSerial(const std::string& zone, std::int64_t serial) const {
    for (int i = 0; i < 50; i++) {
      if (soaSerial(named->dig({"+short", zone, "SOA"}).output) == serial) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
  }

  std::unique_ptr<NamedSandbox> named;
  std::string config;
};

}  // namespace

TEST_F(ChrootedNamed, CheckSetAddAndRemoveReadAndWriteInsideItsRoot) {
  const std::string file = zoneFile("ex.test");
  ASSERT_FALSE(file.empty());
  ASSERT_TRUE(servesSerial("ex.test", 1)) << named->log();

  auto list = dns("zones list");
  ASSERT_EQ(list.exitCode, 0) << list.out << list.err;
  EXPECT_NE(("\n" + list.out).find("\nex.test\n"), std::string::npos) << list.out;

  auto checked = dns("zones check-soa --force ex.test");
  EXPECT_NE(checked.out.find("\nchecked 1 zone(s): "), std::string::npos) << checked.out << checked.err;
  EXPECT_NE(checked.out.find("\n  [DANGER] expire=86400 "), std::string::npos) << "the file was not read:\n" << checked.out;

  auto set = dns("zones set-soa --force --ttl 300 ex.test");
  ASSERT_EQ(set.exitCode, 0) << set.out << set.err;
  EXPECT_TRUE(readAll(file).starts_with("$TTL 300\n")) << readAll(file);
  const std::int64_t serial = soaSerial(named->dig({"+short", "ex.test", "SOA"}).output);
  EXPECT_NE(set.out.find(" serial 1->"), std::string::npos) << set.out;
  EXPECT_TRUE(servesSerial("ex.test", serial) && serial > 1) << set.out << named->log();

  // A new zone's file goes into the zone folder in the root, and named.conf
  // names it as named sees it.
  auto added = dns("zones add new.test 127.0.0.1 --force");
  ASSERT_EQ(added.exitCode, 0) << added.out << added.err;
  EXPECT_TRUE(std::filesystem::exists(named->dir() + "/zones/new.test.zone"));
  EXPECT_NE(readAll(named->confPath()).find("file \"/zones/new.test.zone\""), std::string::npos)
      << readAll(named->confPath());
  EXPECT_TRUE(named->servesZone("new.test")) << named->log();

  const std::string gone = zoneFile("gone.test");
  ASSERT_TRUE(named->servesZone("gone.test"));
  auto removed = dns("zones remove gone.test --force");
  ASSERT_EQ(removed.exitCode, 0) << removed.out << removed.err;
  EXPECT_EQ(readAll(named->confPath()).find("gone.test"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(gone));
  bool setAside = false;
  for (const auto& e : std::filesystem::directory_iterator(named->dir() + "/zones")) {
    setAside = setAside || std::string(e.path()).starts_with(gone + ".deleted-");
  }
  EXPECT_TRUE(setAside) << "the zone file was not set aside in the root";
  for (int i = 0; i < 50 && named->servesZone("gone.test"); i++) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_FALSE(named->servesZone("gone.test"));
  EXPECT_TRUE(named->servesZone("ex.test"));
  EXPECT_NE(readAll(named->dir() + "/actions.log").find("remove-zone zone=gone.test old_file=/zones/"),
            std::string::npos)
      << readAll(named->dir() + "/actions.log");
}
