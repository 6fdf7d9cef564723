// The SOA commands on a zone the real named serves while running as its own
// user: the new serial is what the server answers after the reload, dry
// runs and refused rewrites change no byte, and the file stays readable.
#include <gtest/gtest.h>
#include <grp.h>
#include <sys/stat.h>

#include <fstream>
#include <thread>

#include "managed_bind.h"
#include "testutil/tempdir.h"

using namespace vodarurer::testutil;

namespace {

// Waits a few seconds for the server to answer with the serial.
bool servesSerial(const ManagedBind& bind, const std::string& zone, std::int64_t serial) {
  for (int i = 0; i < 50; i++) {
    if (bind.servedSerial(zone) == serial) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return false;
}

}  // namespace

TEST_F(ManagedBind, SOACommandsOnAServedZone) {
  ASSERT_EQ(dns("zones add example.test").exitCode, 0);
  ASSERT_TRUE(answers("example.test")) << named->log();
  const std::string file = zoneDir + "/example.test.zone";
  const std::int64_t first = servedSerial("example.test");
  ASSERT_GT(first, 2000000000);

  auto bumped = dns("zones bump-serial example.test");
  ASSERT_EQ(bumped.exitCode, 0) << bumped.out << bumped.err;
  EXPECT_EQ(bumped.out, std::to_string(first + 1) + "\n");
  EXPECT_TRUE(servesSerial(*this, "example.test", first + 1)) << named->log();

  auto clean = dns("zones check-soa example.test");
  EXPECT_EQ(clean.exitCode, 0);
  EXPECT_EQ(clean.out, "checked 1 zone(s): 1 clean, 0 warning(s), 0 danger(s)\n");

  const std::string before = readAll(file);
  auto dry = dns("zones set-soa --dry-run example.test");
  ASSERT_EQ(dry.exitCode, 0) << dry.out << dry.err;
  EXPECT_EQ(dry.out, "example.test: applied refresh,retry,expire,minimum,serial,ttl serial " +
                         std::to_string(first + 1) + "->" + std::to_string(first + 2) + " [dry-run]\n");
  EXPECT_EQ(readAll(file), before);

  auto set = dns("zones set-soa --ttl 300 example.test");
  ASSERT_EQ(set.exitCode, 0) << set.out << set.err;
  EXPECT_EQ(set.out, "example.test: applied serial,ttl serial " + std::to_string(first + 1) + "->" +
                         std::to_string(first + 2) + "\n");
  EXPECT_TRUE(servesSerial(*this, "example.test", first + 2)) << named->log();
  EXPECT_TRUE(readAll(file).starts_with("$TTL 300\n"));
  struct stat st {};
  ::stat(file.c_str(), &st);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(st.st_gid, ::getgrnam("bind")->gr_gid);

  // A zone file that named-checkzone refuses is neither rewritten nor bumped.
  std::ofstream(file, std::ios::app) << "www CNAME ns1\nwww A 192.0.2.1\n";
  const auto broken = files();
  auto refused = dns("zones set-soa --refresh 7200 example.test");
  EXPECT_EQ(refused.exitCode, 1);
  EXPECT_NE(refused.err.find("dns command failed: named-checkzone rejected new SOA for example.test: command failed: "
                             "named-checkzone [example.test "),
            std::string::npos)
      << refused.err;
  EXPECT_EQ(dns("zones bump-serial example.test").exitCode, 1);
  EXPECT_EQ(files(), broken);
  EXPECT_EQ(servedSerial("example.test"), first + 2);
}
