/*
 * Replaces files through a temporary one in the same directory, and sets owner and mode on
 * directories and files without following a link at the final path. A write first sweeps out what
 * dead processes left, then creates, fills, syncs and closes its own temporary file, lets the
 * caller check it and renames it over the destination. The process id in the temporary name ties
 * the steps together: createTemp writes it there, and the sweep reads it back to spare files whose
 * owner still runs.
 */
#include "fileutil/atomic_write.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdint>
#include <optional>
#include <string_view>

#include "support/files.h"

namespace vodarurer::fileutil {

namespace {

std::uint32_t randomNumber() {
  std::uint32_t n = 0;
  // A clash of these weaker numbers does no harm, since createTemp opens exclusively and tries
  // again.
  if (::getrandom(&n, sizeof n, 0) != sizeof n) n = std::uint32_t(::getpid()) ^ std::uint32_t(::time(nullptr));
  return n;
}

// Temporary files are named ".vodarurer-<pid>-<random>.tmp": the process id
// tells which ones a killed process left behind.
constexpr std::string_view kTempPrefix = ".vodarurer-", kTempSuffix = ".tmp";

// The process id in a temporary file's name; nothing for other names.
std::optional<pid_t> tempOwner(std::string_view name) {
  if (!name.starts_with(kTempPrefix) || !name.ends_with(kTempSuffix)) return std::nullopt;
  // The prefix ends in "-" and the suffix starts with ".", so the two cannot overlap and the
  // length cannot wrap below zero. ".vodarurer-123-456.tmp" leaves "123-456", with the dash at 3
  // and the owner 123.
  name = name.substr(kTempPrefix.size(), name.size() - kTempPrefix.size() - kTempSuffix.size());
  const auto dash = name.find('-');
  if (dash == std::string_view::npos || dash == 0 || dash + 1 == name.size()) return std::nullopt;
  if (name.find_first_not_of("0123456789-") != std::string_view::npos || name.find('-', dash + 1) != name.npos) {
    return std::nullopt;
  }
  pid_t pid = 0;
  const auto [end, ec] = std::from_chars(name.data(), name.data() + dash, pid);
  // Digits too large for pid_t end here as an error. Zero must not pass either: kill would take it
  // as the caller's whole process group.
  if (ec != std::errc() || pid <= 0) return std::nullopt;
  return pid;
}

// A live owner may still rename its file into place (the daemon beside a
// dns command, say); its own files this process removes itself.
bool ownerGone(pid_t owner) { return owner != ::getpid() && ::kill(owner, 0) != 0 && errno == ESRCH; }

// Creates a temporary file exclusively in dir; a name clash is retried.
Result<std::pair<int, std::string>> createTemp(const std::string& dir) {
  const std::string prefix = support::joinPath(dir, std::string(kTempPrefix) + std::to_string(::getpid()) + "-");
  for (int attempt = 0; attempt < 10000; attempt++) {
    std::string tmp = prefix + std::to_string(randomNumber()) + std::string(kTempSuffix);
    // O_EXCL refuses a name that exists in whatever form, a link included. Mode 0600 keeps the
    // content from other users until the final mode is set.
    int fd = ::open(tmp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd >= 0) return std::pair{fd, tmp};
    if (errno != EEXIST) return failErrno("open " + tmp, errno);
  }
  return fail("open " + prefix + "*" + std::string(kTempSuffix) + ": too many name clashes");
}

Status writeAll(int fd, std::string_view data, const std::string& name) {
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return failErrno("write " + name, errno);
    }
    // A write may take only part of the data; the loop goes on with what is left.
    data.remove_prefix(std::size_t(n));
  }
  return {};
}

// Closes the descriptor (if still open) and removes the temporary path on
// every way out; after a successful rename there is nothing left to remove.
struct TempCleanup {
  // Set to -1 once the descriptor has been closed elsewhere.
  int fd;
  std::string path;
  ~TempCleanup() {
    if (fd >= 0) ::close(fd);
    ::unlink(path.c_str());
  }
};

}  // namespace

void RemoveStaleTemps(const support::FileSystem& files, const std::string& dir) {
  auto names = files.list(dir);
  if (!names) return;
  for (const auto& name : *names) {
    const auto owner = tempOwner(name);
    if (!owner || !ownerGone(*owner)) continue;
    const std::string path = support::joinPath(dir, name);
    // The name alone is not enough: a link or folder named like a temporary file stays.
    if (auto info = files.lstat(path); info && info->kind == support::FileInfo::Kind::regular) files.remove(path);
  }
}

void RemoveStaleTemps(const std::string& dir) {
  DIR* d = ::opendir(dir.c_str());
  if (!d) return;
  // Status and removal go by this descriptor, so both act in the folder that was listed even if
  // its path is renamed meanwhile.
  const int dirFd = ::dirfd(d);
  while (const dirent* entry = ::readdir(d)) {
    const auto owner = tempOwner(entry->d_name);
    if (!owner || !ownerGone(*owner)) continue;
    struct stat st {};
    if (::fstatat(dirFd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode)) {
      ::unlinkat(dirFd, entry->d_name, 0);
    }
  }
  ::closedir(d);
}

Status AtomicWriteWith(const std::string& path, std::string_view content, mode_t mode, bool setOwner, uid_t uid,
                       gid_t gid, const WriteCheck& check) {
  RemoveStaleTemps(support::dirName(path));
  auto temp = createTemp(support::dirName(path));
  if (!temp) return std::unexpected(temp.error());
  // From here on every return removes the temporary file, so the error paths below need no cleanup
  // of their own.
  TempCleanup cleanup{temp->first, temp->second};
  const std::string& tmp = cleanup.path;

  struct stat st {};
  if (::lstat(tmp.c_str(), &st) != 0) return failWrap("lstat temp file", Error::fromErrno("lstat " + tmp, errno));
  if (S_ISLNK(st.st_mode)) return fail("refusing to rename symlink temp file: " + tmp);

  if (::lstat(path.c_str(), &st) != 0) {
    // A missing destination is fine: the rename then creates it.
    if (errno != ENOENT) return failWrap("lstat destination path", Error::fromErrno("lstat " + path, errno));
  } else if (S_ISLNK(st.st_mode)) {
    return fail("destination path is a symlink: " + path);
  }

  if (auto st2 = writeAll(cleanup.fd, content, tmp); !st2) return st2;
  // Unlike the mode given to open, this one is not cut down by the umask.
  if (::fchmod(cleanup.fd, mode) != 0) return failErrno("chmod " + tmp, errno);
  if (setOwner && ::fchown(cleanup.fd, uid, gid) != 0) return failErrno("chown " + tmp, errno);
  // The content must be on disk before the rename, or a crash could leave the new name on an empty
  // or partial file.
  if (::fsync(cleanup.fd) != 0) return failErrno("sync " + tmp, errno);
  int fd = cleanup.fd;
  // Given up before the close, because a failed close must not be repeated by the destructor: the
  // number may by then belong to another file.
  cleanup.fd = -1;
  if (::close(fd) != 0) return failErrno("close " + tmp, errno);
  // The check sees the complete, closed file under its temporary name. Its error returns before
  // the rename, so the destination stays untouched.
  if (check) {
    if (auto checked = check(tmp); !checked) return checked;
  }
  // Both names lie in one directory, so the rename replaces the destination in a single step and
  // needs no copy.
  if (::rename(tmp.c_str(), path.c_str()) != 0) return failErrno("rename " + tmp + " " + path, errno);
  return {};
}

Status AtomicWrite(const std::string& path, std::string_view content, mode_t mode) {
  return AtomicWriteWith(path, content, mode, false, 0, 0);
}

Status EnforceDirOwnerMode(const std::string& dir, uid_t uid, gid_t gid, mode_t mode) {
  // Parents first; the directory itself is checked below without following a link.
  if (std::string parent = support::dirName(dir); parent != "/" && parent != ".") {
    if (auto made = support::makeDirs(parent, mode); !made) return made;
  }
  // Whatever already stands at the path is accepted here and judged by the lstat that follows.
  if (::mkdir(dir.c_str(), mode) != 0 && errno != EEXIST) return failErrno("mkdir " + dir, errno);
  struct stat st {};
  if (::lstat(dir.c_str(), &st) != 0) return failWrap("lstat dir " + dir, Error::fromErrno("lstat " + dir, errno));
  if (S_ISLNK(st.st_mode)) return fail("destination directory is a symlink: " + dir);
  if (!S_ISDIR(st.st_mode)) return failErrno("mkdir " + dir, ENOTDIR);
  // Owner and mode go through a descriptor, so a link swapped in after the
  // check above cannot redirect them.
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ELOOP) return fail("destination directory is a symlink: " + dir);
    return failWrap("lstat dir " + dir, Error::fromErrno("open " + dir, errno));
  }
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  int rc;
  do {
    rc = ::fchown(fd, uid, gid);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) return failWrap("chown dir " + dir, Error::fromErrno("chown " + dir, errno));
  if (::fchmod(fd, mode) != 0) return failWrap("chmod dir " + dir, Error::fromErrno("chmod " + dir, errno));
  return {};
}

Status ChownChmodNoFollow(const std::string& path, bool setOwner, uid_t uid, gid_t gid, bool setMode, mode_t mode) {
  // O_NONBLOCK keeps a FIFO planted at the path from blocking the open.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return failErrno("open " + path, errno);
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat st {};
  if (::fstat(fd, &st) != 0) return failErrno("stat " + path, errno);
  // Judged on the open descriptor, so the owner and mode below go to the very file that was
  // checked, whatever the path names by then.
  if (!S_ISREG(st.st_mode)) return fail("refusing non-regular file: " + path);
  if (setOwner && ::fchown(fd, uid, gid) != 0) return failErrno("chown " + path, errno);
  // Only the permission bits are applied: 04755 becomes 0755.
  if (setMode && ::fchmod(fd, mode & 0777) != 0) return failErrno("chmod " + path, errno);
  return {};
}

}  // namespace vodarurer::fileutil
