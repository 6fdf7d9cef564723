// A file that the service manager mounts writable inside a folder it keeps
// read-only (the EL unit: /etc/named.conf in /etc) can still be edited and
// backed up, in a private mount namespace of a child process that stands in
// for the unit's.
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fileutil/atomic_write.h"
#include "fileutil/guarded_edit.h"
#include "testutil/fake_clock.h"
#include "testutil/tempdir.h"

using namespace vodarurer;

namespace {

// Runs the body in a child whose mounts are its own, with dir/etc read-only
// and dir/etc/named.conf writable; the child's exit status tells how it went.
int inSandbox(const std::string& dir, int (*body)(const std::string& dir)) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    const std::string etc = dir + "/etc", conf = etc + "/named.conf";
    if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount(etc.c_str(), etc.c_str(), nullptr, MS_BIND, nullptr) != 0 ||
        ::mount(nullptr, etc.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0 ||
        ::mount(conf.c_str(), conf.c_str(), nullptr, MS_BIND, nullptr) != 0 ||
        ::mount(nullptr, conf.c_str(), nullptr, MS_REMOUNT | MS_BIND, nullptr) != 0) {
      ::_exit(100);
    }
    ::_exit(body(dir));
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 101;
}

}  // namespace

TEST(ReadOnlyFolder, TheWritableFileIsEditedInPlaceAndBackedUpInTheFallbackFolder) {
  if (::geteuid() != 0) GTEST_SKIP() << "mount namespaces need root";
  testutil::TempDir dir;
  const std::string conf = dir.write("etc/named.conf", "options { };\n", 0640);
  dir.write("etc/other.conf", "untouched\n");
  struct stat before {};
  ASSERT_EQ(::stat(conf.c_str(), &before), 0);

  const int status = inSandbox(dir.path(), [](const std::string& d) {
    const std::string conf = d + "/etc/named.conf";
    // The folder itself refuses new files, as the sandbox means it to.
    if (fileutil::AtomicWrite(d + "/etc/new.conf", "x", 0644)) return 1;
    testutil::FixedWallClock clock;
    const support::System system{.wallClock = clock};
    auto file = fileutil::GuardedFile::open(system, conf);
    if (!file) return 2;
    auto backup = file->backUp(fileutil::BackupNames::localStampLast, d + "/state/backups");
    if (!backup || !backup->starts_with(d + "/state/backups/named.conf.") || !backup->ends_with(".bak")) return 3;
    if (!file->write("options { notify yes; };\n")) return 4;
    // A check cannot be had without a temporary file: refused, not skipped.
    if (fileutil::AtomicWriteWith(conf, "y", 0640, false, 0, 0, [](const std::string&) { return Status{}; })) {
      return 5;
    }
    return 0;
  });
  ASSERT_EQ(status, 0);
  EXPECT_EQ(testutil::readAll(conf), "options { notify yes; };\n");
  struct stat after {};
  ASSERT_EQ(::stat(conf.c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_mode & 07777, 0640u);
  EXPECT_FALSE(std::filesystem::exists(dir.file("etc/new.conf")));
  std::vector<std::string> backups;
  for (const auto& entry : std::filesystem::directory_iterator(dir.file("state/backups"))) {
    backups.push_back(entry.path());
  }
  ASSERT_EQ(backups.size(), 1u);
  EXPECT_EQ(testutil::readAll(backups[0]), "options { };\n");
}
