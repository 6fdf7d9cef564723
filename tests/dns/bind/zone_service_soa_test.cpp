// bump-serial, set-soa and the reading behind check-soa on real files with
// the tools answered by a fake runner.
#include <gtest/gtest.h>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "service_fixture.h"

using namespace vodarurer::testutil;
namespace manage = vodarurer::dns::manage;

namespace {

// The zone most tests start from. Each SOA number has a line of its own with its name in the
// comment behind it; b.test further down lacks these comments, and its serial is not found.
const std::string kZone =
    "$TTL 3600\n"
    "@   IN  SOA ns1.a.test. hostmaster.a.test. (\n"
    "        2025031501 ; serial\n"
    "        3600       ; refresh\n"
    "        900        ; retry\n"
    "        1209600    ; expire\n"
    "        86400 )    ; minimum\n"
    "@      IN NS  ns1.a.test.\n"
    "ns1    IN A   127.0.0.1\n";

class SOAOperations : public ServiceFixture {
 public:
  std::string file(const std::string& zone) const { return zoneDir + "/" + zone + ".zone"; }
  // Writes the zone file and adds its statement to the managed include. The include is read first
  // and written back with the new line at the end, so a second call for another zone keeps the
  // first.
  void manageZone(const std::string& zone, const std::string& text = kZone) {
    dir.write("zones/" + zone + ".zone", text, 0644);
    std::string lines = readAll(includePath);
    dir.write("etc/zones.managed.conf",
              lines + "zone \"" + zone + "\" IN { type master; file \"" + file(zone) + "\"; };\n");
  }
  // Directory iteration has no fixed order, so the names are sorted for comparison.
  std::vector<std::string> zoneFolder() const {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(zoneDir)) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }
};

// The struct starts zeroed, so a failed stat gives mode 0 and the comparison with the expected
// mode fails. The return type needs the word struct, because the function stat hides the type of
// that name.
struct stat statOf(const std::string& path) {
  struct stat st {};
  ::stat(path.c_str(), &st);
  return st;
}

}  // namespace

TEST_F(SOAOperations, SetSOAWritesValidatesReloadsAndKeepsOwnerAndMode) {
  manageZone("a.test");
  const gid_t group = ::getgrnam("bind") ? ::getgrnam("bind")->gr_gid : 65534;
  // Giving a file to another user takes root, so owner and group are set here, and compared below,
  // only when the test runs as root.
  if (::geteuid() == 0) {
    ASSERT_EQ(::chown(file("a.test").c_str(), 65534, group), 0);
  }

  auto outcome = service().SetSOA("A.test.", vodarurer::zonefile::defaultSOAPolicy(), kManaged, false);
  ASSERT_TRUE(outcome.status) << outcome.status.error().message();
  const manage::SOAResult& r = outcome.result;
  EXPECT_EQ(r.Zone, "a.test");
  EXPECT_EQ(r.File, file("a.test"));
  EXPECT_EQ(r.OldSerial, 2025031501);
  EXPECT_EQ(r.NewSerial, 2025031502);
  // The order is not the file's: the $TTL line stands first in the zone, but ttl comes last here,
  // after serial.
  EXPECT_EQ(r.Applied, (std::vector<std::string>{"refresh", "retry", "expire", "minimum", "serial", "ttl"}));
  EXPECT_TRUE(r.Skipped.empty());
  EXPECT_TRUE(r.Changed);
  EXPECT_FALSE(r.DryRun);
  // Numbers are replaced where they stand and the blanks behind them stay, so a comment moves with
  // the length: 3600 to 86400 pushes the refresh comment one column right, 86400 to 900 pulls the
  // minimum comment two left.
  EXPECT_EQ(readAll(file("a.test")),
            "$TTL 900\n"
            "@   IN  SOA ns1.a.test. hostmaster.a.test. (\n"
            "        2025031502 ; serial\n"
            "        86400       ; refresh\n"
            "        7200        ; retry\n"
            "        3600000    ; expire\n"
            "        900 )    ; minimum\n"
            "@      IN NS  ns1.a.test.\n"
            "ns1    IN A   127.0.0.1\n");
  EXPECT_EQ(readAll(file("a.test") + ".bak." + kStamp), kZone);
  EXPECT_EQ(statOf(file("a.test")).st_mode & 07777, 0644u);
  if (::geteuid() == 0) {
    EXPECT_EQ(statOf(file("a.test")).st_uid, 65534u);
    EXPECT_EQ(statOf(file("a.test")).st_gid, group);
  }
  // The check comes first and reads a copy beside the zone file; the reload follows. The folder
  // listing below shows that the copy is gone afterwards.
  ASSERT_EQ(tools().size(), 2u);
  EXPECT_EQ(tools()[0].args[0], "a.test");
  EXPECT_TRUE(tools()[0].args[1].starts_with(file("a.test") + ".soa-"));
  EXPECT_EQ(tools()[1].line(), "rndc reload a.test");
  EXPECT_EQ(zoneFolder(), (std::vector<std::string>{"a.test.zone", std::string("a.test.zone.bak.") + kStamp}));
  EXPECT_TRUE(actionLog().ends_with("action=set-soa zone=a.test file=" + file("a.test") +
                                    " applied=[refresh retry expire minimum serial ttl] old_serial=2025031501 "
                                    "new_serial=2025031502 force=false\n"));
}

// Three ways to end without a write, on the same files: a dry run, a failing check, and values
// already in place. The snapshot from the start is compared at the end, so a write by any of them
// would show.
TEST_F(SOAOperations, DryRunsRejectionsAndNoChangeWriteNothing) {
  manageZone("a.test");
  const auto before = files();

  // A dry run still has the new text checked and reports what would change; it stops before the
  // reload.
  auto dry = service().SetSOA("a.test", {.TTL = 300, .BumpSerial = true}, kManaged, true);
  ASSERT_TRUE(dry.status);
  EXPECT_TRUE(dry.result.Changed);
  EXPECT_TRUE(dry.result.DryRun);
  EXPECT_EQ(dry.result.Applied, (std::vector<std::string>{"serial", "ttl"}));
  EXPECT_EQ(tools().size(), 1u);  // named-checkzone only

  runner.otherwise(exited(1, "a.test.zone.soa-1:2: bad SOA\n"));
  auto refused = service().SetSOA("a.test", {.Refresh = 1}, kManaged, false);
  ASSERT_FALSE(refused.status);
  const std::string copy = runner.calls().back().args.at(1);  // the checked copy
  EXPECT_EQ(refused.status.error().message(), "named-checkzone rejected new SOA for a.test: command failed: "
                                              "named-checkzone [a.test " + copy +
                                                  "]: exit status 1: a.test.zone.soa-1:2: bad SOA");
  // A refused change still lists the fields it tried. There is no serial among them, as this
  // request did not ask for a bump.
  EXPECT_EQ(refused.result.Applied, std::vector<std::string>{"refresh"});
  auto bump = service().BumpSerial("a.test", kManaged);
  ASSERT_FALSE(bump);
  EXPECT_TRUE(bump.error().message().starts_with("named-checkzone rejected new SOA for a.test: "));

  // A fresh runner forgets the failing answer and the commands recorded so far, so the count of
  // tools below covers the last request alone.
  runner = FakeRunner();
  auto same = service().SetSOA("a.test", {.TTL = 3600, .Retry = 900}, kManaged, false);
  ASSERT_TRUE(same.status);
  EXPECT_FALSE(same.result.Changed);
  EXPECT_TRUE(tools().empty());

  EXPECT_EQ(files(), before);
  EXPECT_EQ(zoneFolder(), std::vector<std::string>{"a.test.zone"});
  EXPECT_EQ(actionLog(), "");
}

TEST_F(SOAOperations, BumpSerialChangesOnlyTheSerial) {
  manageZone("a.test");
  ::chmod(file("a.test").c_str(), 0604);
  auto serial = service().BumpSerial("a.test", kManaged);
  ASSERT_TRUE(serial) << serial.error().message();
  EXPECT_EQ(*serial, 2025031502);
  std::string want = kZone;
  want.replace(want.find("2025031501"), 10, "2025031502");
  EXPECT_EQ(readAll(file("a.test")), want);
  // 0604 differs from the 0644 that manageZone gives, so a mode reset by the rewrite would show.
  EXPECT_EQ(statOf(file("a.test")).st_mode & 07777, 0604u);
  EXPECT_EQ(tools().back().line(), "rndc reload a.test");
  EXPECT_TRUE(actionLog().ends_with("action=bump-serial zone=a.test old=2025031501 new=2025031502 file=" +
                                    file("a.test") + " force=false\n"));

  // This SOA stands on one line without comments that name the numbers: the serial 7 is not found
  // and the bump fails with the file's path.
  manageZone("b.test", "$TTL 60\n@ IN SOA ns1 host ( 7 1 1 1 1 )\n@ NS ns1\nns1 A 127.0.0.1\n");
  EXPECT_EQ(service().BumpSerial("b.test", kManaged).error().message(),
            "unable to find SOA serial in " + file("b.test"));
  EXPECT_EQ(service().BumpSerial("c.test", kManaged).error().message(), "zone not found in managed include: c.test");
}

TEST_F(SOAOperations, SetSOAAllGivesOneResultPerZone) {
  manageZone("b.test");
  manageZone("a.test");
  // c.test is declared in named.conf but not in the managed include, so it gets a result of its
  // own, and that result is a failure.
  dir.write("named.conf", readAll(conf) + "zone \"c.test\" { type master; file \"" + file("c.test") + "\"; };\n");
  auto all = service().SetSOAAll({.Minimum = 600}, kManaged, false, {});
  // The results are sorted by name although b.test was written first. One failure makes the whole
  // status an error, yet the change to b.test is kept.
  ASSERT_EQ(all.results.size(), 3u);
  EXPECT_EQ(all.results[0].Zone, "a.test");
  EXPECT_TRUE(all.results[1].Changed);
  EXPECT_EQ(all.results[2].Zone, "c.test");
  EXPECT_FALSE(all.results[2].Changed);
  ASSERT_FALSE(all.status);
  EXPECT_EQ(all.status.error().message(), "1 of 3 zones failed:\n  c.test: zone not found in managed include: c.test");
  EXPECT_NE(readAll(file("b.test")).find("        600 )    ; minimum\n"), std::string::npos);
}

TEST_F(SOAOperations, ReadSOA) {
  manageZone("a.test");
  auto values = service().ReadSOA("a.test", kManaged);
  ASSERT_TRUE(values);
  EXPECT_EQ(values->Zone, "a.test");
  EXPECT_EQ(values->File, file("a.test"));
  EXPECT_EQ(values->TTL, 3600);
  EXPECT_EQ(values->Expire, 1209600);
  // Five SOA numbers and the $TTL make six.
  EXPECT_EQ(values->Present.size(), 6u);
  EXPECT_EQ(service().ReadSOA("x.test", kManaged).error().message(), "zone not found: x.test");
  // The length 14 is given because the text holds zero bytes, and a plain C string would end at
  // the first. The literal is split after \x7f because E is a hex digit and would be read as part
  // of the escape.
  manageZone("junk.test", std::string("\x7f" "ELF\x01\x02\0\0binary", 14));
  EXPECT_FALSE(service().ReadSOA("junk.test", kManaged));
}
