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
  }
  info.attributes = {.mode = mode_t(st.st_mode & 07777), .haveOwner = true, .uid = st.st_uid, .gid = st.st_gid};
  info.identity = identityOf(st);
  return info;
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

  Status replace(const std::string& path, std::string_view content, const FileAttributes& a) const override {
    return fileutil::AtomicWriteWith(path, content, a.mode, a.haveOwner, a.uid, a.gid);
  }

  Status rename(const std::string& from, const std::string& to) const override {
    if (::rename(from.c_str(), to.c_str()) != 0) return failErrno("rename " + from + " " + to, errno);
    return {};
  }

  Status remove(const std::string& path) const override {
    if (::unlink(path.c_str()) != 0) return failErrno("remove " + path, errno);
    return {};
  }
};

}  // namespace

const FileSystem& systemFileSystem() {
  static const MachineFileSystem files;
  return files;
}

}  // namespace vodarurer::support
