#include "fileutil/machine_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdint>

#include <fmt/format.h>

#include "fileutil/file_status.h"
#include "fileutil/folder_walk.h"
#include "support/files.h"

namespace vodarurer::fileutil {

namespace {

std::uint32_t randomNumber() {
  std::uint32_t n = 0;
  if (::getrandom(&n, sizeof n, 0) != sizeof n) {
    n = std::uint32_t(::getpid()) ^ std::uint32_t(std::chrono::steady_clock::now().time_since_epoch().count());
  }
  return n;
}

// Temporary files are named ".vodarurer-<pid>-<random>.tmp": the process id
// tells which ones a killed process left behind.
constexpr std::string_view kTempPrefix = ".vodarurer-", kTempSuffix = ".tmp";

// The process id in a temporary file's name; nothing for other names.
std::optional<pid_t> tempOwner(std::string_view name) {
  if (!name.starts_with(kTempPrefix) || !name.ends_with(kTempSuffix)) return std::nullopt;
  name = name.substr(kTempPrefix.size(), name.size() - kTempPrefix.size() - kTempSuffix.size());
  const auto dash = name.find('-');
  if (dash == std::string_view::npos || dash == 0 || dash + 1 == name.size()) return std::nullopt;
  if (name.find_first_not_of("0123456789-") != std::string_view::npos || name.find('-', dash + 1) != name.npos) {
    return std::nullopt;
  }
  pid_t pid = 0;
  const auto [end, ec] = std::from_chars(name.data(), name.data() + dash, pid);
  if (ec != std::errc() || pid <= 0) return std::nullopt;
  return pid;
}

Status writeAll(int fd, std::string_view data, const std::string& name) {
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return failErrno("write " + name, errno);
    }
    data.remove_prefix(std::size_t(n));
  }
  return {};
}

// A temporary file of this folder: closed (if still open) and removed on
// every way out; after a successful rename there is nothing left to remove.
struct Temp {
  int dirFd;
  int fd = -1;
  std::string name;
  ~Temp() {
    if (fd >= 0) ::close(fd);
    if (!name.empty()) ::unlinkat(dirFd, name.c_str(), 0);
  }
};

// Creates a temporary file exclusively; a name clash is retried.
Status createTemp(Temp& temp, const MachineFolder& folder) {
  const std::string prefix = std::string(kTempPrefix) + std::to_string(::getpid()) + "-";
  for (int attempt = 0; attempt < 10000; attempt++) {
    std::string name = prefix + std::to_string(randomNumber()) + std::string(kTempSuffix);
    int fd = ::openat(folder.fd(), name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd >= 0) {
      temp.fd = fd;
      temp.name = std::move(name);
      return {};
    }
    if (errno != EEXIST) return failErrno("open " + folder.pathOf(name), errno);
  }
  return fail("open " + folder.pathOf(prefix) + "*" + std::string(kTempSuffix) + ": too many name clashes");
}

struct Closer {
  int fd;
  ~Closer() { ::close(fd); }
};

// The content written through the file itself, for a file whose folder
// this process may not write but which itself it may (the service manager
// mounts such a file writable on its own: the EL unit does /etc/named.conf,
// which lives in /etc). Owner and mode are set first, then the content is
// written from the start and the rest cut off, then synced. Not atomic: a
// reader in the middle of the write sees part of it, which is why only a
// write without a check of its own takes this way (the DNS server's
// configuration, which the server reads only when told to reload, after
// the write).
Status rewriteInPlace(int dirFd, const std::string& name, const std::string& path, std::string_view content,
                      const support::FileAttributes& a) {
  const int fd = ::openat(dirFd, name.c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return failErrno("open " + path, errno);
  const Closer closer{fd};
  struct stat st {};
  if (::fstat(fd, &st) != 0) return failErrno("stat " + path, errno);
  if (!S_ISREG(st.st_mode)) return fail("refusing non-regular file: " + path);
  if (::fchmod(fd, a.mode) != 0) return failErrno("chmod " + path, errno);
  if (a.haveOwner && ::fchown(fd, a.uid, a.gid) != 0) return failErrno("chown " + path, errno);
  if (auto written = writeAll(fd, content, path); !written) return written;
  if (::ftruncate(fd, off_t(content.size())) != 0) return failErrno("truncate " + path, errno);
  if (::fsync(fd) != 0) return failErrno("sync " + path, errno);
  return {};
}

// A name of one entry: nothing the kernel would take as a path through
// other folders.
bool entryName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

}  // namespace

Result<std::shared_ptr<const MachineFolder>> MachineFolder::open(const std::string& path,
                                                                 std::optional<mode_t> create) {
  auto fd = openFolderFd(path, create);
  if (!fd) return std::unexpected(fd.error());
  return std::make_shared<const MachineFolder>(support::cleanPath(path), *fd);
}

MachineFolder::~MachineFolder() { ::close(fd_); }

Status MachineFolder::writable(const std::string& name) const {
  if (!entryName(name)) return failErrno("open " + pathOf(name), EINVAL);
  if (!stillAt(fd_, path_)) {
    return fail(fmt::format("refusing to write {}: its folder was moved or replaced while it was being changed",
                            pathOf(name)));
  }
  return {};
}

support::FileRead MachineFolder::read(const std::string& name) const {
  support::FileRead r{.opened = false, .text = std::string()};
  const int fd = !entryName(name) ? (errno = EINVAL, -1) : ::openat(fd_, name.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) {
    r.text = failErrno("open " + pathOf(name), errno);
    return r;
  }
  const Closer closer{fd};
  return readOpened(fd, pathOf(name));
}

Result<support::FileInfo> MachineFolder::lstat(const std::string& name) const {
  struct stat st {};
  if (!entryName(name)) return failErrno("lstat " + pathOf(name), EINVAL);
  if (::fstatat(fd_, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return failErrno("lstat " + pathOf(name), errno);
  return infoOf(st);
}

Result<std::vector<std::string>> MachineFolder::list() const {
  const int fd = ::openat(fd_, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  DIR* d = fd < 0 ? nullptr : ::fdopendir(fd);
  if (!d) {
    const int err = errno;
    if (fd >= 0) ::close(fd);
    return failErrno("open " + path_, err);
  }
  return namesIn(d);
}

void MachineFolder::removeStaleTemps() const {
  auto names = list();
  if (!names) return;
  for (const auto& name : *names) {
    const auto owner = tempOwner(name);
    // A live owner may still rename its file into place (the daemon beside
    // a dns command, say); its own files this process removes itself.
    if (!owner || *owner == ::getpid() || ::kill(*owner, 0) == 0 || errno != ESRCH) continue;
    struct stat st {};
    if (::fstatat(fd_, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode)) {
      ::unlinkat(fd_, name.c_str(), 0);
    }
  }
}

Status MachineFolder::replaceChecked(const std::string& name, std::string_view content,
                                     const support::FileAttributes& a, const WriteCheck& check) const {
  if (Status ok = writable(name); !ok) return ok;
  removeStaleTemps();
  Temp temp{.dirFd = fd_};
  const std::string path = pathOf(name);
  struct stat st {};
  if (Status made = createTemp(temp, *this); !made) {
    const bool fileOfItsOwn = made.error().is(EROFS) && !check &&
                              ::fstatat(fd_, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode);
    return fileOfItsOwn ? rewriteInPlace(fd_, name, path, content, a) : made;
  }
  const std::string tmp = pathOf(temp.name);
  if (::fstatat(fd_, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno != ENOENT) return failWrap("lstat destination path", Error::fromErrno("lstat " + path, errno));
  } else if (S_ISLNK(st.st_mode)) {
    return fail("destination path is a symlink: " + path);
  }
  if (auto written = writeAll(temp.fd, content, tmp); !written) return written;
  if (::fchmod(temp.fd, a.mode) != 0) return failErrno("chmod " + tmp, errno);
  if (a.haveOwner && ::fchown(temp.fd, a.uid, a.gid) != 0) return failErrno("chown " + tmp, errno);
  if (::fsync(temp.fd) != 0) return failErrno("sync " + tmp, errno);
  if (::close(std::exchange(temp.fd, -1)) != 0) return failErrno("close " + tmp, errno);
  if (check) {
    if (auto checked = check(tmp); !checked) return checked;
  }
  // Once more right before the name changes: the check may have taken long.
  if (Status ok = writable(name); !ok) return ok;
  if (::renameat(fd_, temp.name.c_str(), fd_, name.c_str()) != 0) return failErrno("rename " + tmp + " " + path, errno);
  temp.name.clear();
  return {};
}

Status MachineFolder::renameTo(const std::string& from, const MachineFolder& into, const std::string& to) const {
  if (!entryName(from)) return failErrno("rename " + pathOf(from), EINVAL);
  if (Status ok = into.writable(to); !ok) return ok;
  if (::renameat(fd_, from.c_str(), into.fd_, to.c_str()) != 0) {
    return failErrno("rename " + pathOf(from) + " " + into.pathOf(to), errno);
  }
  return {};
}

Status MachineFolder::rename(const std::string& from, const std::string& to) const { return renameTo(from, *this, to); }

Status MachineFolder::remove(const std::string& name) const {
  if (!entryName(name)) return failErrno("remove " + pathOf(name), EINVAL);
  if (::unlinkat(fd_, name.c_str(), 0) != 0) return failErrno("remove " + pathOf(name), errno);
  return {};
}

Status MachineFolder::changeAttributes(const std::string& name, const support::AttributeChange& change) const {
  const std::string path = pathOf(name);
  if (!entryName(name)) return failErrno("open " + path, EINVAL);
  // O_NONBLOCK keeps a FIFO planted at the path from blocking the open.
  const int fd = ::openat(fd_, name.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return failErrno("open " + path, errno);
  const Closer closer{fd};
  struct stat st {};
  if (::fstat(fd, &st) != 0) return failErrno("stat " + path, errno);
  if (!S_ISREG(st.st_mode)) return fail("refusing non-regular file: " + path);
  if (change.owner && ::fchown(fd, change.owner->first, change.owner->second) != 0) {
    return failErrno("chown " + path, errno);
  }
  if (change.mode && ::fchmod(fd, *change.mode & 0777) != 0) return failErrno("chmod " + path, errno);
  return {};
}

}  // namespace vodarurer::fileutil
