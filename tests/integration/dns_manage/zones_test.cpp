// Zone management against a real named running as its own unprivileged
// user: the zones the program adds are served, removed zones stop being
// served, and every refusal leaves the configuration as it was.
#include <gtest/gtest.h>
#include <grp.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "managed_bind.h"
#include "testutil/tempdir.h"

using namespace vodarurer::testutil;

namespace {

// Uses lstat, so a symlink is reported as the link itself and not as what it points to. The struct
// starts zeroed: for a path that does not exist the mode stays 0, and the comparisons with 0640 or
// 0770 below fail.
struct stat statOf(const std::string& path) {
  struct stat st {};
  ::lstat(path.c_str(), &st);
  return st;
}

// Needs a group called bind on the machine, since getgrnam returns null for an unknown name.
gid_t bindGroup() { return ::getgrnam("bind")->gr_gid; }

}  // namespace

TEST_F(ManagedBind, AddedZoneIsServedCheckedReloadedAndRemoved) {
  auto added = dns("zones add example.test 127.0.0.1");
  ASSERT_EQ(added.exitCode, 0) << added.out << added.err;
  EXPECT_TRUE(answers("example.test")) << named->log();

  // The server's folder kept its owner and mode, and the new zone file is
  // readable by the server's group: named, running as bind, loaded it.
  const std::string file = zoneDir + "/example.test.zone";
  EXPECT_EQ(statOf(zoneDir).st_mode & 07777, 0770u);
  EXPECT_EQ(statOf(zoneDir).st_gid, bindGroup());
  EXPECT_EQ(statOf(file).st_mode & 07777, 0640u);
  EXPECT_EQ(statOf(file).st_gid, bindGroup());
  EXPECT_EQ(readAll(include), "zone \"example.test\" IN { type master; file \"" + file + "\"; };\n");

  auto list = dns("zones list");
  EXPECT_EQ(list.exitCode, 0);
  EXPECT_EQ(list.out, "example.test\nexisting.test\n");
  for (const char* command : {"check conf", "check zone example.test", "zones check example.test",
                              "zones reload example.test", "zones reconfig", "rndc status"}) {
    auto r = dns(command);
    EXPECT_EQ(r.exitCode, 0) << command << "\n" << r.out << r.err;
  }

  auto removed = dns("zones remove example.test");
  ASSERT_EQ(removed.exitCode, 0) << removed.out << removed.err;
  EXPECT_EQ(status("example.test"), "REFUSED");
  EXPECT_FALSE(std::filesystem::exists(file));
  std::vector<std::string> left;
  for (const auto& e : std::filesystem::directory_iterator(zoneDir)) left.push_back(e.path().filename());
  ASSERT_EQ(left.size(), 1u);
  EXPECT_TRUE(left[0].starts_with("example.test.zone.deleted-")) << left[0];
  EXPECT_EQ(readAll(include), "\n");
  const std::string log = readAll(actionLog);
  EXPECT_NE(log.find(" action=add-zone zone=example.test file=" + file + " ttl=3600 ns_ip=127.0.0.1 force=false\n"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find(" action=remove-zone zone=example.test old_file=" + file + " renamed_to=" + zoneDir + "/" +
                     left[0] + " force=false\n"),
            std::string::npos)
      << log;
}

TEST_F(ManagedBind, MissingZoneFolderIsCreatedForTheServerToRead) {
  // This remove deletes only an empty folder and throws on a full one, so no zone may be added
  // before it.
  std::filesystem::remove(zoneDir);
  zoneDir = named->dir() + "/new/zones";
  auto added = dns("zones add fresh.test");
  ASSERT_EQ(added.exitCode, 0) << added.out << added.err;
  EXPECT_TRUE(answers("fresh.test")) << named->log();
  // Here the folder is new, and the bits for others (0755, and 0644 for the file) let named read
  // it. In the test above an existing folder with the bind group leads to 0640.
  EXPECT_EQ(statOf(zoneDir).st_mode & 07777, 0755u);
  EXPECT_EQ(statOf(zoneDir + "/fresh.test.zone").st_mode & 07777, 0644u);
}

TEST_F(ManagedBind, RefusalsLeaveEveryFileAsItWas) {
  struct Case {
    std::string name, args, message;
    std::function<void()> setUp;
  } cases[] = {
      {"invalid name", "zones add bad..test", "invalid zone: zone contains empty label", [] {}},
      {"declared in named.conf", "zones add Existing.Test.",
       "zone already exists in current BIND configuration: existing.test", [] {}},
      // Excluded from the listing, but BIND would still refuse a second one.
      {"declared but excluded", "zones add hidden.test --force",
       "zone already exists in current BIND configuration: hidden.test", [] {}},
      {"zone file in the way", "zones add taken.test", "zone file already exists: " + zoneDir + "/taken.test.zone",
       [&] { std::ofstream(zoneDir + "/taken.test.zone") << "mine\n"; }},
      {"named-checkconf refuses", "zones add other.test",
       "named-checkconf rejected the configuration: exit status 1: " + include +
           ":2: unknown option 'not-a-statement'",
       [&] { std::ofstream(include, std::ios::app) << "# left by hand\nnot-a-statement;\n"; }},
      {"unknown to remove", "zones remove existing.test", "zone not found in managed include: existing.test", [] {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.setUp();
    const auto before = files();
    auto r = dns(c.args);
    EXPECT_TRUE(failedWith(r, c.message));
    EXPECT_EQ(files(), before);
  }
  EXPECT_TRUE(named->servesZone("existing.test"));
}

TEST_F(ManagedBind, ZoneFolderThatIsALinkIsRefusedInStrictMode) {
  // Strict mode keeps the places under the system's own folders; a private
  // /etc/bind lets the test put them there.
  const std::string strictConf = named->dir() + "/strict-named.conf";
  std::ofstream(strictConf) << "include \"/etc/bind/zones.managed.conf\";\n";
  config = configDir.file("strict.conf");
  std::ofstream(config) << "named_conf_path=" << strictConf << "\nrndc_path=" << named->wrapperDir()
                        << "/rndc\npath_strict_mode=true\n";
  ::chmod(config.c_str(), 0600);
  const auto before = files();
  auto r = dns("zones add linked.test",
               "MOOR_MANAGED_INCLUDE=/etc/bind/zones.managed.conf MOOR_ZONE_DIR=/etc/bind/zones "
               "MOOR_DNS_ACTION_LOG= sh -c 'mount -t tmpfs tmpfs /etc/bind && ln -s " +
                   shellQuote(zoneDir) + " /etc/bind/zones && exec \"$0\" \"$@\"'");
  EXPECT_TRUE(failedWith(r, "MOOR_ZONE_DIR must not be a symlink: /etc/bind/zones"));
  EXPECT_EQ(files(), before);
  EXPECT_EQ(readAll(strictConf), "include \"/etc/bind/zones.managed.conf\";\n");
}

// Two zones served from one file (an empty zone shared by many, here also
// reached by a relative path): removing one keeps the file, and the other
// still loads when named starts afresh.
TEST_F(ManagedBind, ForcedRemovalKeepsAFileAnotherZoneUses) {
  const std::string shared = named->dir() + "/shared/empty.zone";
  std::filesystem::create_directories(named->dir() + "/shared");
  std::ofstream(shared) << "$TTL 300\n@ IN SOA ns1 hostmaster 1 3600 600 86400 300\n@ IN NS ns1\nns1 IN A 127.0.0.1\n";
  named->rewrite(NamedConfig{.user = "bind",
                             .topLevel = "include \"" + include + "\";\n"
                                         "zone \"one.test\" IN { type primary; file \"" + shared + "\"; };\n"
                                         "zone \"two.test\" IN { type primary; file \"shared/empty.zone\"; };",
                             .zones = {{.name = "existing.test"}}});
  ASSERT_TRUE(named->rndc({"reconfig"}).ok());
  ASSERT_TRUE(answers("one.test") && answers("two.test")) << named->log();

  auto removed = dns("zones remove one.test --force");
  ASSERT_EQ(removed.exitCode, 0) << removed.out << removed.err;
  EXPECT_EQ(removed.out, "one.test: zone file " + shared + " kept — still used by two.test\n");
  EXPECT_EQ(status("one.test"), "REFUSED");
  EXPECT_TRUE(std::filesystem::exists(shared));
  EXPECT_NE(readAll(actionLog).find(" action=zone-file-kept zone=one.test file=" + shared + " used_by=two.test\n"),
            std::string::npos)
      << readAll(actionLog);

  named->stop();
  ASSERT_TRUE(named->start()) << named->log();
  EXPECT_TRUE(answers("two.test")) << named->log();
  EXPECT_EQ(status("one.test"), "REFUSED");
}
