/*
 * Tests the step that writes the slaves into pdns.conf, using files in a temporary directory, and
 * then the configuration check that guards it. The fixture's ensure() runs
 * EnsurePDNSPrimaryAndSlaves with a check that records each content it is shown and refuses on
 * demand, and with a file layer whose replacements can be made to fail. The new content is written
 * first and checked afterwards; a refused one is rolled back and remembered in a store that later
 * calls of the same test share. The last test works without the fixture and runs checkPDNSConf
 * against a fake pdns_server.
 */
#include "dns/powerdns/ensure.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "dns/powerdns/managed_block.h"
#include "testutil/fake_runner.h"
#include "testutil/faulty_files.h"
#include "testutil/tempdir.h"

namespace pdns = vodarurer::dns::powerdns;
using vodarurer::Status;
using vodarurer::testutil::readAll;
using vodarurer::testutil::TempDir;
using Lines = std::vector<std::string>;

namespace {

constexpr gid_t kPdnsGroup = 65534;  // any group other than root's

struct EnsureFixture : ::testing::Test {
  TempDir dir;
  std::string conf = dir.file("powerdns/pdns.conf");
  // The contents shown to the check, in order; its size tells how often a check was made.
  Lines checked;
  std::optional<std::string> refuse;  // the check's verdict
  vodarurer::testutil::FaultyFiles files;
  vodarurer::fileutil::RejectedContents rejected;
  // Built from files and pointing at rejected. Members are initialized in the order of their
  // declaration, so it has to stay below both.
  pdns::EnsureTools tools{
      .system = {.files = files},
      .confCandidates = {dir.file("powerdns/pdns.conf"), dir.file("pdns/pdns.conf")},
      .defaultConfPath = dir.file("pdns/pdns.conf"),
      .checkConf = [this](const std::string& path) -> Status {
        checked.push_back(readAll(path));
        if (refuse) return vodarurer::fail(*refuse);
        return {};
      },
      .rejected = &rejected,
  };

  const pdns::ServerDefaults defaults = pdns::ServerDefaults::builtIn();

  pdns::EnsureOutcome ensure(const Lines& slaves) {
    return pdns::EnsurePDNSPrimaryAndSlaves(vodarurer::dns::SlaveList(slaves), tools, [this](const std::string&) {
      return pdns::ServerReading{.files = files, .defaults = defaults};
    });
  }

  Lines backups() const {
    Lines names;
    for (const auto& e : std::filesystem::directory_iterator(dir.file("powerdns"))) {
      std::string name = e.path().filename();
      if (name.ends_with(".bak")) names.push_back(name);
    }
    // Directory order is unspecified. The names carry a timestamp of fixed width, so sorting them
    // puts the oldest backup first.
    std::sort(names.begin(), names.end());
    return names;
  }
};

// lstat describes the name itself, not the target of a link. The structure starts zeroed, so a
// failed call leaves a mode of 0, which does not match the 0640 the tests expect.
struct stat statOf(const std::string& path) {
  struct stat st {};
  ::lstat(path.c_str(), &st);
  return st;
}

}  // namespace

// Debian runs the server as pdns, with pdns.conf 0640 root:pdns: an edit
// that left it root's alone would keep the server from reading it.
TEST_F(EnsureFixture, EditsBacksUpAndKeepsOwnerAndMode) {
  const std::string before = "launch=gsqlite3\nallow-axfr-ips=10.0.0.5\n";
  dir.write("powerdns/pdns.conf", before, 0640);
  // Making root the owner needs privileges, so the test stops here if it cannot set up the
  // ownership it is about.
  ASSERT_EQ(::chown(conf.c_str(), 0, kPdnsGroup), 0);

  auto out = ensure({"192.0.2.1"});
  ASSERT_FALSE(out.error) << out.error->message();
  EXPECT_TRUE(out.changed);
  EXPECT_EQ(out.path, conf);
  const std::string after = readAll(conf);
  EXPECT_EQ(after, pdns::editedConf(before, {"192.0.2.1"}, defaults).content);
  // Exactly one check was made, and on the same content that is now in place.
  EXPECT_EQ(checked, Lines{after});
  // The outcome carries the file as it was and the text that replaced it, so a caller can put the
  // earlier content back if the server does not start on the new one.
  ASSERT_TRUE(out.edit);
  EXPECT_EQ(out.edit->file.content(), before);
  EXPECT_EQ(out.edit->written, after);
  EXPECT_EQ(statOf(conf).st_mode & 07777, 0640u);
  EXPECT_EQ(statOf(conf).st_gid, kPdnsGroup);

  const Lines saved = backups();
  ASSERT_EQ(saved.size(), 1u);
  // Only the leading 2 of the year is compared, because the rest of the timestamp depends on when
  // the test runs.
  EXPECT_TRUE(saved[0].starts_with("pdns.conf.2")) << saved[0];
  EXPECT_EQ(readAll(dir.file("powerdns/" + saved[0])), before);

  // An edit that is already in place still reports the path, but makes no second backup and no
  // second check.
  auto again = ensure({"192.0.2.1"});
  EXPECT_FALSE(again.changed);
  EXPECT_FALSE(again.error);
  EXPECT_EQ(again.path, conf);
  EXPECT_EQ(backups().size(), 1u);
  EXPECT_EQ(checked.size(), 1u);
}

// Six old backups and the new one make seven. Keeping five drops those of 1 and 2 January, so the
// oldest left is 20200103.
TEST_F(EnsureFixture, KeepsFiveBackups) {
  dir.write("powerdns/pdns.conf", "launch=gsqlite3\n");
  for (int day = 1; day <= 6; day++) dir.write("powerdns/pdns.conf.2020010" + std::to_string(day) + "-000000.bak", "old");
  ASSERT_TRUE(ensure({"192.0.2.1"}).changed);
  const Lines saved = backups();
  ASSERT_EQ(saved.size(), 5u);
  EXPECT_EQ(saved.front(), "pdns.conf.20200103-000000.bak");
}

TEST_F(EnsureFixture, ConfigurationTheServerRefusesGoesBackAndIsNotRetried) {
  const std::string before = "launch=gsqlite3\nbogus-key=1\n";
  dir.write("powerdns/pdns.conf", before, 0640);
  refuse = "pdns_server failed: exit status 1: Fatal error: Trying to set unknown setting 'bogus-key'";

  auto out = ensure({"192.0.2.1"});
  EXPECT_FALSE(out.changed);
  ASSERT_TRUE(out.error);
  EXPECT_EQ(out.error->message(),
            "pdns_server --config=check rejected update (rolled back): pdns_server failed: exit status 1: Fatal "
            "error: Trying to set unknown setting 'bogus-key'");
  EXPECT_EQ(readAll(conf), before);
  EXPECT_EQ(statOf(conf).st_mode & 07777, 0640u);

  // The same slave yields the same refused content, which is recognized before the check: its
  // count stays at 1.
  auto again = ensure({"192.0.2.1"});
  ASSERT_TRUE(again.error);
  EXPECT_EQ(again.error->message(), "skipping update previously rejected by PowerDNS for " + conf);
  EXPECT_EQ(checked.size(), 1u);

  // A new slave makes a new content, which is tried.
  refuse.reset();
  EXPECT_TRUE(ensure({"192.0.2.1", "192.0.2.2"}).changed);
}

// A full disk, or an owner that cannot be given (the new content takes the
// name with its owner and mode already on it): the old file stays, whole,
// and nothing is checked or restarted.
TEST_F(EnsureFixture, FailedWriteLeavesTheFile) {
  dir.write("powerdns/pdns.conf", "launch=gsqlite3\n");
  // The second round also shows that a failed write is not remembered as refused. Otherwise its
  // error would be the skipping message instead of the failure set here.
  for (const std::string failure : {std::string("disk full"), "chown " + conf + ": operation not permitted"}) {
    // Only the replacement of pdns.conf itself is refused; writes to other paths, such as a
    // backup, go through.
    files.refuseReplace = [&](const std::string& path, const vodarurer::support::FileAttributes&) -> Status {
      return path == conf ? vodarurer::fail(failure) : Status{};
    };
    auto out = ensure({"192.0.2.1"});
    EXPECT_FALSE(out.changed);
    ASSERT_TRUE(out.error);
    EXPECT_EQ(out.error->message(), failure);
    EXPECT_EQ(readAll(conf), "launch=gsqlite3\n");
    EXPECT_TRUE(checked.empty());
  }
}

TEST_F(EnsureFixture, FindsTheFileInOrder) {
  // With neither candidate present, the error names the default path and not the first candidate,
  // while FindPDNSConfPath returns an empty string.
  auto missing = ensure({"192.0.2.1"});
  ASSERT_TRUE(missing.error);
  EXPECT_EQ(missing.path, dir.file("pdns/pdns.conf"));
  EXPECT_EQ(missing.error->message(), "pdns.conf not found at " + dir.file("pdns/pdns.conf") + ": stat " +
                                          dir.file("pdns/pdns.conf") + ": no such file or directory");
  EXPECT_EQ(pdns::FindPDNSConfPath(tools.confCandidates), "");

  dir.write("pdns/pdns.conf", "launch=\n");
  EXPECT_EQ(pdns::FindPDNSConfPath(tools.confCandidates), dir.file("pdns/pdns.conf"));
  EXPECT_EQ(ensure({}).path, dir.file("pdns/pdns.conf"));
  // Now both candidates exist, and the one earlier in the list wins.
  dir.write("powerdns/pdns.conf", "launch=\n");
  EXPECT_EQ(pdns::FindPDNSConfPath(tools.confCandidates), conf);
}

// Putting a new file under this name would replace the link and leave its target behind with the
// old settings, so the edit is refused and the target stays unchanged.
TEST_F(EnsureFixture, RefusesALinkedFile) {
  dir.write("real/pdns.conf", "launch=\n");
  std::filesystem::create_directories(dir.file("powerdns"));
  std::filesystem::create_symlink(dir.file("real/pdns.conf"), conf);
  auto out = ensure({"192.0.2.1"});
  ASSERT_TRUE(out.error);
  EXPECT_EQ(out.error->message(), "refusing write to symlink destination: " + conf);
  EXPECT_EQ(readAll(dir.file("real/pdns.conf")), "launch=\n");
}

TEST(PDNSConfigCheck, AsksTheServerAboutTheFilesDirectory) {
  using vodarurer::testutil::exited;
  vodarurer::testutil::FakeRunner runner;
  runner.answer("pdns_server --config-dir=/etc/powerdns --config=check",
                exited(1, "Fatal error: Trying to set unknown setting 'bogus-key'\n"));
  auto verdict = pdns::checkPDNSConf(runner, "/etc/powerdns/pdns.conf");
  ASSERT_FALSE(verdict);
  EXPECT_EQ(verdict.error().message(),
            "pdns_server failed: exit status 1: Fatal error: Trying to set unknown setting 'bogus-key'");
  EXPECT_EQ(runner.calls().at(0).options.deadline, pdns::kConfigCheckDeadline);
  // What the configuration makes the server load runs as its own user.
  ASSERT_TRUE(runner.calls().at(0).options.runAs.has_value());
  EXPECT_EQ(runner.calls().at(0).options.runAs->accounts, std::vector<std::string>{"pdns"});
  // Nothing is registered for /etc/pdns yet, so the fake's default answer counts as acceptance.
  EXPECT_TRUE(pdns::checkPDNSConf(runner, "/etc/pdns/pdns.conf"));
  // It passes over a file it cannot open: for the server's user, that is a
  // configuration the server may not read.
  runner.answer("pdns_server --config-dir=/etc/pdns --config=check",
                exited(0, "Jan 03 16:43:41 Unable to open /etc/pdns/pdns.conf\n"));
  // The exit status is 0 here, so the verdict has to come from the output. The log timestamp is
  // cut from the message.
  auto unreadable = pdns::checkPDNSConf(runner, "/etc/pdns/pdns.conf");
  ASSERT_FALSE(unreadable);
  EXPECT_EQ(unreadable.error().message(),
            "pdns_server cannot read its configuration as pdns: Unable to open /etc/pdns/pdns.conf");

  vodarurer::testutil::FakeRunner without;
  // Without a pdns_server program there is nothing to ask, and the check passes instead of
  // blocking the edit.
  without.missing("pdns_server");
  EXPECT_TRUE(pdns::checkPDNSConf(without, "/etc/powerdns/pdns.conf"));
}
