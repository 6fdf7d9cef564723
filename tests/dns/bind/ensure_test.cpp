/*
 * Runs EnsureBindOptionsSlaves against small named.conf texts and compares the resulting files
 * byte for byte. Most cases share a fixture that works on real files in a temporary directory,
 * with a scripted configuration checker, so a test can accept or reject the check before the edit
 * and the one after it separately. Each call returns an outcome with the path, a changed flag and
 * an optional error, which the tests set against the file, the backups and the recorded checker
 * calls. The last test swaps the disk for an in-memory store to make a replace fail.
 */
#include "dns/bind/ensure.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>

#include "testutil/memory_files.h"
#include "testutil/tempdir.h"

using namespace vodarurer;
using namespace vodarurer::dns::bind;
using testutil::readAll;
using testutil::TempDir;

namespace {

const std::string kFirstExample =
    "options {\n"
    "    directory \"/var/cache/bind\";\n"
    "    allow-transfer { 10.0.0.1; };\n"
    "    notify no;\n"
    "};\n"
    "zone \"example.com\" { type master; file \"db.example\"; };\n";

const std::string kFirstExampleEdited =
    "options {\n"
    "    directory \"/var/cache/bind\";\n"
    "    // --- moor managed begin ---\n"
    "    notify explicit;\n"
    "    // moor:transfer-slaves=192.0.2.1,192.0.2.2\n"
    "    allow-transfer { 10.0.0.1; 192.0.2.1; 192.0.2.2; };\n"
    "    // moor:also-slaves=192.0.2.1,192.0.2.2\n"
    "    also-notify { 192.0.2.1; 192.0.2.2; };\n"
    "    // --- moor managed end ---\n"
    "};\n"
    "zone \"example.com\" { type master; file \"db.example\"; };\n";

// named.conf in a temporary directory, with the checker replaced by a
// scripted one that records what it was asked.
struct EnsureFixture : ::testing::Test {
  TempDir dir;
  std::string conf;
  std::vector<Status> verdicts;  // consumed in order; accept once they run out
  std::vector<std::string> checked;
  // Must stay declared before tools: members are initialised in declaration order, and tools is
  // built from this one. It lasts for the whole test, so a rejection in one ensure call is still
  // known in the next.
  fileutil::RejectedContents rejected;
  EnsureTools tools = systemEnsureTools({}, {}, rejected);

  void SetUp() override {
    conf = dir.file("named.conf");
    // The path is recorded before the verdict is chosen, so rejected checks count in checked too.
    // An empty Status means the configuration is accepted.
    tools.checkBindConfig = [this](const std::string& path) -> Status {
      checked.push_back(path);
      if (verdicts.empty()) return {};
      Status v = verdicts.front();
      verdicts.erase(verdicts.begin());
      return v;
    };
  }

  EnsureOutcome ensure(const std::vector<std::string>& slaves) {
    return EnsureBindOptionsSlaves(conf, dns::SlaveList(slaves), tools);
  }

  // Looks only at the top directory, not below it, so a backup written in conf.d does not appear
  // here.
  std::vector<std::string> backups() const {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
      std::string name = e.path().filename();
      if (name.ends_with(".bak")) out.push_back(name);
    }
    // Directory iteration has no defined order. Sorting by name puts the timestamped backups
    // oldest first, which the pruning test relies on.
    std::sort(out.begin(), out.end());
    return out;
  }
};

}  // namespace

TEST_F(EnsureFixture, FirstEditMovesTheListsIntoTheManagedBlock) {
  dir.write("named.conf", kFirstExample);
  auto r = ensure({"192.0.2.2", " 192.0.2.1 ", "not-an-ip"});
  ASSERT_FALSE(r.error) << r.error->message();
  EXPECT_TRUE(r.changed);
  EXPECT_EQ(r.path, conf);
  EXPECT_EQ(readAll(conf), kFirstExampleEdited);
  EXPECT_EQ(checked, (std::vector<std::string>{conf, conf})) << "before and after the edit";
  ASSERT_EQ(backups().size(), 1u);
  EXPECT_EQ(readAll(dir.file(backups()[0])), kFirstExample);

  // Cleared so that the assertion below counts only the second call. The same addresses in another
  // order give the same file, so the checker is not run at all.
  checked.clear();
  auto again = ensure({"192.0.2.1", "192.0.2.2"});
  EXPECT_FALSE(again.changed);
  EXPECT_FALSE(again.error);
  EXPECT_TRUE(checked.empty());
  EXPECT_EQ(readAll(conf), kFirstExampleEdited);
}

TEST_F(EnsureFixture, ADroppedSlaveIsTakenOutAndTheAdministratorsEntriesStay) {
  dir.write("named.conf", kFirstExample);
  ASSERT_TRUE(ensure({"192.0.2.1", "192.0.2.2"}).changed);
  auto r = ensure({"192.0.2.1"});
  ASSERT_TRUE(r.changed);
  EXPECT_EQ(readAll(conf),
            "options {\n"
            "    directory \"/var/cache/bind\";\n"
            "    // --- moor managed begin ---\n"
            "    notify explicit;\n"
            "    // moor:transfer-slaves=192.0.2.1\n"
            "    allow-transfer { 10.0.0.1; 192.0.2.1; };\n"
            "    // moor:also-slaves=192.0.2.1\n"
            "    also-notify { 192.0.2.1; };\n"
            "    // --- moor managed end ---\n"
            "};\n"
            "zone \"example.com\" { type master; file \"db.example\"; };\n");

  auto emptied = ensure({});
  ASSERT_TRUE(emptied.changed);
  EXPECT_EQ(readAll(conf),
            "options {\n"
            "    directory \"/var/cache/bind\";\n"
            "    // --- moor managed begin ---\n"
            "    notify explicit;\n"  // kept once written, so that no later edit undoes an earlier one
            "    // moor:transfer-slaves=\n"
            "    allow-transfer { 10.0.0.1; };\n"
            "    // --- moor managed end ---\n"
            "};\n"
            "zone \"example.com\" { type master; file \"db.example\"; };\n");
}

TEST_F(EnsureFixture, EmptySlaveListWithoutABlockChangesNothing) {
  dir.write("named.conf", kFirstExample);
  auto r = ensure({});
  EXPECT_FALSE(r.changed);
  EXPECT_FALSE(r.error);
  EXPECT_EQ(readAll(conf), kFirstExample);
  EXPECT_TRUE(checked.empty());
}

TEST_F(EnsureFixture, VerbatimEntriesStayInPlaceAheadOfTheSlaves) {
  dir.write("named.conf",
            "options {\n"
            "\tallow-transfer { any; 10.0.0.0/8; key \"xfer\"; 192.0.2.1 port 5353; 192.0.2.7; 192.0.2.7; };\n"
            "};\n");
  ASSERT_TRUE(ensure({"192.0.2.7", "2001:DB8::0:1"}).changed);
  EXPECT_EQ(readAll(conf),
            "options {\n"
            "    // --- moor managed begin ---\n"
            "    // moor:transfer-slaves=2001:db8::1\n"
            "    allow-transfer { any; 10.0.0.0/8; key \"xfer\"; 192.0.2.1 port 5353; 192.0.2.7; 2001:db8::1; };\n"
            "    // moor:also-slaves=192.0.2.7,2001:db8::1\n"
            "    also-notify { 192.0.2.7; 2001:db8::1; };\n"
            "    // --- moor managed end ---\n"
            "};\n");
}

// The statement with a port stays outside the managed block, and no transfer record is written for
// it, so the block holds also-notify alone.
TEST_F(EnsureFixture, APortFormIsLeftAloneWhileNotifyIsStillManaged) {
  const std::string original =
      "options {\n"
      "    allow-transfer port 5353 { 10.0.0.1; };\n"
      "};\n";
  dir.write("named.conf", original);
  ASSERT_TRUE(ensure({"192.0.2.1"}).changed);
  EXPECT_EQ(readAll(conf),
            "options {\n"
            "    allow-transfer port 5353 { 10.0.0.1; };\n"
            "    // --- moor managed begin ---\n"
            "    // moor:also-slaves=192.0.2.1\n"
            "    also-notify { 192.0.2.1; };\n"
            "    // --- moor managed end ---\n"
            "};\n");
}

TEST_F(EnsureFixture, OptionsInAnIncludedFileIsEditedThereAndCheckedFromTheTop) {
  dir.write("named.conf",
            "// options { in a comment };\n"
            "include \"" + dir.file("conf.d/options.conf") + "\";\n"
            "zone \"x\" { type master; file \"x.db\"; };\n");
  // The comment and the quoted acl name both contain the text of an options opening. Neither may
  // be taken for the block, or the edit would land in the wrong place.
  std::string optionsFile = dir.write("conf.d/options.conf",
                                      "/* options { */\n"
                                      "acl \"options {\" { none; };\n"
                                      "options {\n"
                                      "    directory \"/tmp\";\n"
                                      "};\n");
  auto r = ensure({"192.0.2.1"});
  ASSERT_FALSE(r.error) << r.error->message();
  EXPECT_TRUE(r.changed);
  // The outcome names the file that was edited, while the checker is given the top file both
  // times.
  EXPECT_EQ(r.path, optionsFile);
  EXPECT_EQ(checked, (std::vector<std::string>{conf, conf}));
  EXPECT_EQ(readAll(optionsFile),
            "/* options { */\n"
            "acl \"options {\" { none; };\n"
            "options {\n"
            "    directory \"/tmp\";\n"
            "    // --- moor managed begin ---\n"
            "    // moor:also-slaves=192.0.2.1\n"
            "    also-notify { 192.0.2.1; };\n"
            "    // --- moor managed end ---\n"
            "};\n");
  EXPECT_EQ(std::filesystem::exists(dir.file("conf.d")), true);
  bool backedUpBesideIt = false;
  for (const auto& e : std::filesystem::directory_iterator(dir.file("conf.d"))) {
    // The trailing dot keeps options.conf itself from matching, so only a file named after it
    // counts.
    backedUpBesideIt |= e.path().filename().string().starts_with("options.conf.");
  }
  EXPECT_TRUE(backedUpBesideIt);
  EXPECT_TRUE(backups().empty());
}

// An options block that is never closed is reported just like one that is absent. The path is
// filled in even when the call fails.
TEST_F(EnsureFixture, Failures) {
  struct Case {
    std::string content;
    std::string error;
  } cases[] = {
      {"zone \"x\" { type master; };\n", "options block not found in named.conf (searched " + conf + " and includes)"},
      {"options {\n directory \"/x\";\n", "options block not found in named.conf (searched " + conf + " and includes)"},
  };
  for (const auto& c : cases) {
    dir.write("named.conf", c.content);
    auto r = ensure({"192.0.2.1"});
    ASSERT_TRUE(r.error);
    EXPECT_EQ(r.error->message(), c.error);
    EXPECT_EQ(r.path, conf);
  }
  // A path made only of spaces counts as empty.
  EXPECT_EQ(EnsureBindOptionsSlaves("  ", {"192.0.2.1"}, tools).error->message(), "named_conf_path is empty");
  auto missing = EnsureBindOptionsSlaves(dir.file("nope.conf"), {"192.0.2.1"}, tools);
  EXPECT_EQ(missing.error->message(), "open " + dir.file("nope.conf") + ": no such file or directory");
}

TEST_F(EnsureFixture, AConfigurationAlreadyRejectedIsNeverEdited) {
  dir.write("named.conf", kFirstExample);
  // The single verdict is used up by the check before the edit, so the call stops there with
  // neither a write nor a backup.
  verdicts = {fail("named-checkconf failed: exit status 1: bad")};
  auto r = ensure({"192.0.2.1"});
  ASSERT_TRUE(r.error);
  EXPECT_EQ(r.error->message(),
            "named.conf is already invalid; skipping auto-edit: named-checkconf failed: exit "
            "status 1: bad");
  EXPECT_EQ(readAll(conf), kFirstExample);
  EXPECT_TRUE(backups().empty());
}

TEST_F(EnsureFixture, ASymbolicLinkIsRefusedBeforeAnyBackup) {
  std::string real = dir.write("real.conf", kFirstExample);
  ASSERT_EQ(::symlink(real.c_str(), conf.c_str()), 0);
  auto r = ensure({"192.0.2.1"});
  ASSERT_TRUE(r.error);
  EXPECT_EQ(r.error->message(), "refusing write to symlink destination: " + conf);
  EXPECT_EQ(readAll(real), kFirstExample);
  EXPECT_TRUE(backups().empty());
  // The link is refused ahead of the first check as well, so the checker never sees the path.
  EXPECT_TRUE(checked.empty());
}

TEST_F(EnsureFixture, RejectionRestoresContentOwnerAndModeAndIsRemembered) {
  dir.write("named.conf", kFirstExample, 0640);
  // Giving a file to another owner needs root, so the ownership half of this test runs only then;
  // the mode is compared for any user.
  if (::geteuid() == 0) {
    ASSERT_EQ(::chown(conf.c_str(), 1234, 5678), 0);
  }
  // The first verdict accepts the file as it stands and the second rejects the edited one, which
  // forces the rollback.
  verdicts = {Status{}, fail("named-checkconf failed: exit status 1: nope")};
  auto r = ensure({"192.0.2.1"});
  ASSERT_TRUE(r.error);
  EXPECT_EQ(r.error->message(),
            "named-checkconf rejected update (rolled back): named-checkconf failed: exit status 1: "
            "nope");
  EXPECT_FALSE(r.changed);
  EXPECT_EQ(readAll(conf), kFirstExample);
  struct stat st {};
  ASSERT_EQ(::stat(conf.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  if (::geteuid() == 0) {
    EXPECT_EQ(st.st_uid, 1234u);
    EXPECT_EQ(st.st_gid, 5678u);
  }
  // The backup made for the edit is kept after the rollback.
  EXPECT_EQ(backups().size(), 1u);

  checked.clear();
  // The same slaves on the restored file produce the same rejected content, which is recognised
  // before any check.
  auto repeated = ensure({"192.0.2.1"});
  ASSERT_TRUE(repeated.error);
  EXPECT_EQ(repeated.error->message(), "skipping update previously rejected by named-checkconf for " + conf);
  EXPECT_TRUE(checked.empty()) << "the checker is not run for a content it rejected";

  // One more slave makes the content different, so the edit goes ahead with its usual two checks,
  // both accepted because the verdicts have run out.
  auto different = ensure({"192.0.2.1", "192.0.2.9"});
  EXPECT_TRUE(different.changed);
  EXPECT_EQ(checked.size(), 2u);
}

TEST_F(EnsureFixture, TheNewestFiveBackupsAreKept) {
  dir.write("named.conf", kFirstExample);
  // Six old backups, 20000101 to 20000106, plus the one from the edit make seven. Keeping five
  // drops the two oldest, so 20000103 comes first.
  for (int i = 1; i <= 6; i++) dir.write("named.conf.2000010" + std::to_string(i) + "-000000.bak", "old");
  ASSERT_TRUE(ensure({"192.0.2.1"}).changed);
  auto kept = backups();
  ASSERT_EQ(kept.size(), 5u);
  EXPECT_EQ(kept[0], "named.conf.20000103-000000.bak");
  EXPECT_EQ(readAll(dir.file(kept[4])), kFirstExample) << "the edit's own backup is the newest";
}

// The new content takes the file's name with its owner and mode already on
// it: when they cannot be given, the old file stays, whole, and nothing is
// left live unchecked.
TEST(EnsureBindOptions, AnOwnerThatCannotBeGivenLeavesTheOldFileInPlace) {
  // In memory, under a folder of the test's own: the edit also clears stale
  // temporary files beside the file, and meets nothing of the machine there.
  testutil::TempDir dir;
  const std::string conf = dir.file("named.conf");
  testutil::MemoryFiles files;
  files.files[conf] = kFirstExample;
  files.attributes[conf] = {.mode = 0640, .haveOwner = true, .uid = 0, .gid = 53};
  // Refuses only a replace of conf that carries an owner. Writes to other paths, such as a backup,
  // still succeed, so the failure falls on the final replace.
  files.refuseReplace = [conf](const std::string& path, const support::FileAttributes& a) -> Status {
    if (path == conf && a.haveOwner) return fail("chown " + path + ": operation not permitted");
    return {};
  };
  fileutil::RejectedContents rejected;
  EnsureTools tools = systemEnsureTools({.files = files}, {}, rejected);
  int checks = 0;
  tools.checkBindConfig = [&](const std::string&) -> Status {
    checks++;
    return {};
  };
  auto r = EnsureBindOptionsSlaves(conf, {"192.0.2.1"}, tools);
  EXPECT_FALSE(r.changed);
  ASSERT_TRUE(r.error);
  EXPECT_EQ(r.error->message(), "chown " + conf + ": operation not permitted");
  EXPECT_EQ(files.files[conf], kFirstExample);
  EXPECT_EQ(checks, 1) << "only the check before the edit ran";
}
