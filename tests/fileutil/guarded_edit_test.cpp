/*
 * Follows a guarded file from opening through backup, write and restore to an edit that a checker
 * turns down. Opening is tested on a real folder, as it has to tell links, fifos and folders from
 * regular files; the other tests use files in memory, where attributes can be set and a write made
 * to fail. A restore undoes what was written since opening: the old content comes back, or a file
 * that did not exist is removed.
 */
#include "fileutil/guarded_edit.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "support/textfmt.h"
#include "testutil/fake_clock.h"
#include "testutil/memory_files.h"
#include "testutil/tempdir.h"

using namespace vodarurer;
using fileutil::GuardedFile;
using testutil::MemoryFiles;

namespace {

// Success gives an empty text, so a comparison with "" shows the error itself when it fails.
std::string messageOf(const Status& st) { return st ? "" : st.error().message(); }

}  // namespace

TEST(GuardedFile, RefusesWhatCouldRedirectTheWrite) {
  testutil::TempDir dir;
  const std::string real = dir.write("real/named.conf", "");
  ASSERT_EQ(::symlink(real.c_str(), dir.file("link.conf").c_str()), 0);
  ASSERT_EQ(::symlink(dir.file("real").c_str(), dir.file("linkdir").c_str()), 0);
  ASSERT_EQ(::mkfifo(dir.file("fifo").c_str(), 0644), 0);
  // The subject appears in the message just when the path cannot be examined, as in the last case;
  // the refusal of the folder real is worded the same with a subject as without.
  struct Case {
    std::string path, subject, error;
  } cases[] = {
      {dir.file("link.conf"), "", "refusing write to symlink destination: " + dir.file("link.conf")},
      {dir.file("fifo"), "", "refusing write to non-regular destination: " + dir.file("fifo")},
      {dir.file("real"), "named.conf", "refusing write to non-regular destination: " + dir.file("real")},
      {dir.file("linkdir/named.conf"), "", "refusing write through symlink directory: " + dir.file("linkdir")},
      {dir.file("real/named.conf/x"), "", "lstat " + dir.file("real/named.conf/x") + ": not a directory"},
      {dir.file("real/named.conf/x"), "named.conf",
       "stat named.conf destination: lstat " + dir.file("real/named.conf/x") + ": not a directory"},
  };
  for (const auto& c : cases) {
    auto file = GuardedFile::open({}, c.path, {}, c.subject);
    ASSERT_FALSE(file.has_value()) << c.path;
    EXPECT_EQ(file.error().message(), c.error);
  }
  // The file behind both links opens by its own path, so the refusals above are due to the links.
  // A file that is not there yet is no error either.
  EXPECT_TRUE(GuardedFile::open({}, real).has_value());
  auto fresh = GuardedFile::open({}, dir.file("real/new.conf"));
  ASSERT_TRUE(fresh.has_value());
  EXPECT_FALSE(fresh->existed());
}

// Backups keep the names operators know, and no one may read a backup who
// may not read the file.
TEST(GuardedFile, BackupNamesAndModes) {
  MemoryFiles files;
  files.files["/etc/bind/named.conf"] = "old";
  files.attributes["/etc/bind/named.conf"] = {.mode = 0640, .haveOwner = true, .uid = 0, .gid = 53};
  testutil::FixedWallClock clock;
  const support::System system{.files = files, .wallClock = clock};
  auto file = GuardedFile::open(system, "/etc/bind/named.conf");
  ASSERT_TRUE(file.has_value()) << file.error().message();

  auto utc = file->backUp(fileutil::BackupNames::utcStampLast);
  ASSERT_TRUE(utc.has_value());
  EXPECT_EQ(*utc, "/etc/bind/named.conf.bak.20260102-030405");
  EXPECT_EQ(files.files[*utc], "old");
  // The backup takes over the file's 0640; a wider mode would let others read the old content.
  EXPECT_EQ(files.attributes[*utc].mode, 0640u);

  auto local = file->backUp(fileutil::BackupNames::localStampLast);
  ASSERT_TRUE(local.has_value());
  // The same moment as the stamp above, 2026-01-02 03:04:05 UTC, in seconds. The expected name is
  // formatted here because local time depends on the machine's zone. In this form .bak comes after
  // the stamp, not before it.
  std::time_t when = 1767323045;
  EXPECT_EQ(*local, "/etc/bind/named.conf." + support::formatLocal(when, "%Y%m%d-%H%M%S") + ".bak");
}

TEST(GuardedFile, RestorePutsBackOrTakesAwayWhatWasWritten) {
  MemoryFiles files;
  files.files["/etc/z/kept.conf"] = "before";
  files.attributes["/etc/z/kept.conf"] = {.mode = 0600, .haveOwner = true, .uid = 0, .gid = 25};
  const support::System system{.files = files};
  auto kept = GuardedFile::open(system, "/etc/z/kept.conf");
  // The mode given here is for a file yet to be created; kept.conf is opened without one and keeps
  // its own attributes.
  auto added = GuardedFile::open(system, "/etc/z/new.conf", {.mode = 0640});
  ASSERT_TRUE(kept && added);
  ASSERT_TRUE(kept->write("after") && added->write("new"));
  EXPECT_EQ(files.attributes["/etc/z/kept.conf"].gid, 25u) << "written with the file's own owner";
  EXPECT_EQ(files.attributes["/etc/z/new.conf"].mode, 0640u);

  EXPECT_EQ(messageOf(kept->restore()), "");
  EXPECT_EQ(messageOf(added->restore()), "");
  // The whole map is compared, so new.conf must be gone and not merely emptied.
  EXPECT_EQ(files.files, (std::map<std::string, std::string>{{"/etc/z/kept.conf", "before"}}));
  EXPECT_EQ(messageOf(added->restore()), "") << "nothing to take away is no failure";
}

TEST(ApplyChecked, ARefusalThatCannotBeUndoneSaysBoth) {
  MemoryFiles files;
  files.files["/etc/pdns/pdns.conf"] = "old\n";
  const support::System system{.files = files};
  auto file = GuardedFile::open(system, "/etc/pdns/pdns.conf");
  ASSERT_TRUE(file.has_value());
  // The edit holds a pointer to this, so it has to outlive the call to applyChecked.
  fileutil::RejectedContents rejected;
  const fileutil::CheckedEdit edit{
      .checker = "pdns_server --config=check",
      .check =
          [&]() -> Status {
        // The disk fills up once the new content is in place.
        files.refuseReplace = [](const std::string&, const support::FileAttributes&) { return fail("disk full"); };
        // The check runs after the new content is written, so refusing replacements from here on
        // hits the rollback and not the write. Set before the call, it would make the write itself
        // fail.
        return fail("unknown setting");
      },
      .rejected = &rejected,
  };
  EXPECT_EQ(messageOf(fileutil::applyChecked(*file, "new\n", edit)),
            "pdns_server --config=check rejected update and rollback failed: unknown setting (rollback: disk full)");
  // The content is remembered as rejected for this path even though the rollback failed.
  EXPECT_TRUE(rejected.holds("/etc/pdns/pdns.conf", "new\n"));
}
