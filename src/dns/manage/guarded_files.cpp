/*
 * Reads, writes, backs up and restores configuration files without writing through a symlink at
 * the target in atomicWrite or createNewFile. atomicWrite checks the destination and its directory
 * first, then keeps an existing file's mode and owner or derives them from the directory. A change
 * can be undone by taking a snapshot before it and passing that to restoreSnapshot afterwards.
 */
#include "dns/manage/guarded_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "fileutil/atomic_write.h"
#include "fileutil/prune_backups.h"
#include "support/files.h"
#include "support/textfmt.h"

namespace vodarurer::dns::manage {

namespace {

// write() may accept only part of the data, so the view shrinks by what was taken until nothing is
// left; a call interrupted by a signal is repeated.
Status writeAll(int fd, std::string_view data, const std::string& path) {
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return failErrno("write " + path, errno);
    }
    data.remove_prefix(std::size_t(n));
  }
  return {};
}

// Only the nine permission bits are kept; set-user-ID, set-group-ID and sticky bits are dropped.
FilePerms permsOf(const struct stat& st) {
  return FilePerms{.mode = mode_t(st.st_mode & 0777), .setOwner = true, .uid = st.st_uid, .gid = st.st_gid};
}

}  // namespace

Status validateWriteDestination(const std::string& path) {
  struct stat st {};
  // lstat looks at the link itself, where stat would report its target and hide it. A missing path
  // passes, as it is about to be created.
  if (::lstat(path.c_str(), &st) != 0) {
    if (errno == ENOENT) return {};
    return failErrno("lstat " + path, errno);
  }
  if (S_ISLNK(st.st_mode)) return fail("refusing write to symlink destination: " + path);
  if (!S_ISREG(st.st_mode)) return fail("refusing write to non-regular destination: " + path);
  return {};
}

Status ensureDirectory(const std::string& dir) {
  struct stat st {};
  if (::lstat(dir.c_str(), &st) != 0) {
    // A missing directory is requested with owner and group 0 and mode 0755; an existing one keeps
    // its owner and mode.
    if (errno == ENOENT) return fileutil::EnforceDirOwnerMode(dir, 0, 0, 0755);
    return failWrap("lstat dir " + dir, Error::fromErrno("lstat " + dir, errno));
  }
  if (S_ISLNK(st.st_mode)) return fail("destination directory is a symlink: " + dir);
  if (!S_ISDIR(st.st_mode)) return failErrno("mkdir " + dir, ENOTDIR);
  return {};
}

// Chooses permissions for a new file from the directory's group. A directory of group 0 singles
// out no server group, so the file becomes readable by everyone; otherwise the file takes that
// group with mode 0640 and others get no access.
Result<FilePerms> readableByServer(const std::string& dir) {
  struct stat st {};
  if (::stat(dir.c_str(), &st) != 0) return failErrno("stat " + dir, errno);
  if (st.st_gid == 0) return FilePerms{.mode = 0644};
  return FilePerms{.mode = 0640, .setOwner = true, .uid = ::geteuid(), .gid = st.st_gid};
}

// The final line feed ends a line and does not start another: "a\r\nb\n" gives "a" and "b", while
// "a\n\n" gives "a" and an empty line. Empty text gives no lines.
std::vector<std::string> splitLines(std::string_view text) {
  std::vector<std::string> lines;
  std::string_view rest = text;
  while (!rest.empty()) {
    std::size_t end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.emplace_back(line);
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  return lines;
}

Result<std::vector<std::string>> readLines(const std::string& path) {
  auto text = support::readFile(path);
  if (!text) return std::unexpected(text.error());
  return splitLines(*text);
}

Status atomicWrite(const std::string& path, std::string_view content) {
  if (auto ok = validateWriteDestination(path); !ok) return ok;
  const std::string dir = support::dirName(path);
  if (auto ok = ensureDirectory(dir); !ok) return ok;
  struct stat st {};
  Result<FilePerms> perms = FilePerms{};
  // An existing file's owner and mode are carried over explicitly, so that rewriting it does not
  // change who can read it.
  if (::lstat(path.c_str(), &st) == 0) {
    perms = permsOf(st);
  } else {
    perms = readableByServer(dir);
  }
  if (!perms) return std::unexpected(perms.error());
  return fileutil::AtomicWriteWith(path, content, perms->mode, perms->setOwner, perms->uid, perms->gid);
}

Status createNewFile(const std::string& path, std::string_view content, const FilePerms& perms) {
  // O_EXCL makes the open fail if the name exists in any form, so the file is known to be this
  // call's own, and the unlink below does not remove an earlier one.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, perms.mode);
  if (fd < 0) return failErrno("open " + path, errno);
  Status done = writeAll(fd, content, path);
  // The umask may have removed bits from the mode given to open, so it is set again on the
  // descriptor.
  if (done && ::fchmod(fd, perms.mode) != 0) done = failErrno("chmod " + path, errno);
  if (done && perms.setOwner && ::fchown(fd, perms.uid, perms.gid) != 0) done = failErrno("chown " + path, errno);
  // The descriptor is closed whatever happened before, but a close error is reported only if no
  // earlier step failed, so the first cause is kept.
  if (::close(fd) != 0 && done) done = failErrno("close " + path, errno);
  if (!done) ::unlink(path.c_str());
  return done;
}

Result<std::string> backupFile(const std::string& path, std::chrono::system_clock::time_point now) {
  auto content = support::readFile(path);
  if (!content) return std::unexpected(content.error());
  // The stamp goes down to the second, so two backups of one path within the same second get the
  // same name.
  const std::string backup = path + ".bak." + support::formatUTC(now, "%Y%m%d-%H%M%S");
  // The copy is written whole or not at all, and a link planted under its
  // name is refused.
  fileutil::MakeRoomForBackup(support::systemFileSystem(), path + ".bak.*", backup);
  if (auto written = fileutil::AtomicWrite(backup, *content, 0640); !written) return std::unexpected(written.error());
  return backup;
}

// A file that cannot be read, a missing one included, is an error here; missingSnapshot serves for
// a path that is to be created.
Result<FileSnapshot> takeSnapshot(const std::string& path) {
  auto content = support::readFile(path);
  if (!content) return std::unexpected(content.error());
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return failErrno("lstat " + path, errno);
  FileSnapshot snap{.path = path, .existed = true};
  snap.content = std::move(*content);
  snap.perms = permsOf(st);
  return snap;
}

FileSnapshot missingSnapshot(const std::string& path) { return FileSnapshot{.path = path}; }

Status restoreSnapshot(const FileSnapshot& snapshot) {
  if (snapshot.existed) {
    return fileutil::AtomicWriteWith(snapshot.path, snapshot.content, snapshot.perms.mode, true, snapshot.perms.uid,
                                     snapshot.perms.gid);
  }
  // Undoing a creation means deleting the file; one that has already gone is the wanted state and
  // counts as success.
  if (::unlink(snapshot.path.c_str()) != 0 && errno != ENOENT) return failErrno("remove " + snapshot.path, errno);
  return {};
}

}  // namespace vodarurer::dns::manage
