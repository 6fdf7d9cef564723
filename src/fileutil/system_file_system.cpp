// The machine's file system behind support::FileSystem, its writes made by
// fileutil's atomic replacement.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "fileutil/atomic_write.h"
#include "support/file_system.h"
#include "support/files.h"
#include "support/glob.h"

namespace vodarurer::support {

namespace {

FileIdentity identityOf(const struct stat& st) {
  FileIdentity id{.device = st.st_dev, .inode = st.st_ino};
  if (S_ISDIR(st.st_mode)) return id;
  id.size = st.st_size;
  id.modifiedNs = std::int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  return id;
}

FileInfo infoOf(const struct stat& st) {
  FileInfo info;
  if (S_ISREG(st.st_mode)) {
    info.kind = FileInfo::Kind::regular;
  } else if (S_ISDIR(st.st_mode)) {
    info.kind = FileInfo::Kind::directory;
  } else if (S_ISLNK(st.st_mode)) {
    info.kind = FileInfo::Kind::symlink;
  } else if (S_ISFIFO(st.st_mode)) {
    info.kind = FileInfo::Kind::fifo;
  } else if (S_ISSOCK(st.st_mode)) {
    info.kind = FileInfo::Kind::socket;
  } else if (S_ISBLK(st.st_mode)) {
    info.kind = FileInfo::Kind::blockDevice;
  } else if (S_ISCHR(st.st_mode)) {
    info.kind = FileInfo::Kind::charDevice;
  }
  info.attributes = {.mode = mode_t(st.st_mode & 07777), .haveOwner = true, .uid = st.st_uid, .gid = st.st_gid};
  info.identity = identityOf(st);
  return info;
}

// Up to `size` bytes of an open file: what a status gave, however much the
// file has grown since.
Result<std::string> readUpTo(int fd, std::size_t size, const std::string& path) {
  std::string content(size, '\0');
  std::size_t got = 0;
  while (got < content.size()) {
    ssize_t n = ::read(fd, content.data() + got, content.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return failErrno("read " + path, errno);
    if (n == 0) break;
    got += std::size_t(n);
  }
  content.resize(got);
  return content;
}

class MachineFileSystem final : public FileSystem {
 public:
  FileRead read(const std::string& path) const override {
    FileRead r{.opened = false, .text = std::string()};
    // Without following a link first, which costs nothing when there is
    // none, so that a reader learns that the file stands somewhere else.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0 && errno == ELOOP) {
      fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
      r.viaLink = fd >= 0;
    }
    if (fd < 0) {
      r.text = failErrno("open " + path, errno);
      return r;
    }
    r.opened = true;
    struct stat st {};
    const bool known = ::fstat(fd, &st) == 0;
    if (known) r.identity = identityOf(st);
    r.text = readFd(fd, path, known ? &st : nullptr);
    ::close(fd);
    return r;
  }

  Result<FileInfo> stat(const std::string& path) const override {
    struct stat st {};
    if (path.empty() || ::stat(path.c_str(), &st) != 0) return failErrno("stat " + path, path.empty() ? ENOENT : errno);
    return infoOf(st);
  }

  Result<FileInfo> lstat(const std::string& path) const override {
    struct stat st {};
    if (path.empty() || ::lstat(path.c_str(), &st) != 0) {
      return failErrno("lstat " + path, path.empty() ? ENOENT : errno);
    }
    return infoOf(st);
  }

  std::optional<std::vector<std::string>> glob(const std::string& pattern) const override {
    return globExpand(pattern);
  }

  std::string resolve(const std::string& path) const override { return resolvedOrClean(path); }

  Result<std::vector<std::string>> list(const std::string& dir) const override {
    DIR* d = ::opendir(dir.c_str());
    if (!d) return failErrno("open " + dir, errno);
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(d)) {
      const std::string_view name = entry->d_name;
      if (name != "." && name != "..") names.emplace_back(name);
    }
    ::closedir(d);
    return names;
  }

  CheckedRead readRegular(const std::string& path, std::size_t maxBytes) const override {
    CheckedRead r{.info = FileInfo{}};
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
      r.info = failErrno("open " + path, errno);
      return r;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
      r.info = failErrno("stat " + path, errno);
    } else {
      r.info = infoOf(st);
      const auto size = std::size_t(st.st_size);
      if (S_ISREG(st.st_mode) && size <= maxBytes) r.text = readUpTo(fd, size, path);
    }
    ::close(fd);
    return r;
  }

  // The atomic write takes away the temporary files of killed writers first.
  Status replace(const std::string& path, std::string_view content, const FileAttributes& a) const override {
    return fileutil::AtomicWriteWith(path, content, a.mode, a.haveOwner, a.uid, a.gid);
  }

  void removeStaleTemps(const std::string& dir) const override { fileutil::RemoveStaleTemps(dir); }

  Status rename(const std::string& from, const std::string& to) const override {
    if (::rename(from.c_str(), to.c_str()) != 0) return failErrno("rename " + from + " " + to, errno);
    return {};
  }

  Status remove(const std::string& path) const override {
    if (::unlink(path.c_str()) != 0) return failErrno("remove " + path, errno);
    return {};
  }

  Status makeDirs(const std::string& path, mode_t mode) const override { return support::makeDirs(path, mode); }

  Status changeAttributes(const std::string& path, const AttributeChange& change) const override {
    const auto [uid, gid] = change.owner.value_or(std::pair<uid_t, gid_t>{0, 0});
    return fileutil::ChownChmodNoFollow(path, change.owner.has_value(), uid, gid, change.mode.has_value(),
                                        change.mode.value_or(0));
  }
};

}  // namespace

const FileSystem& systemFileSystem() {
  static const MachineFileSystem files;
  return files;
}

}  // namespace vodarurer::support
