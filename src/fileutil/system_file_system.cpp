// The machine's file system behind support::FileSystem. Every change is
// made in a folder opened once (machine_folder.h), and every read is the
// one bounded reading of a regular file (file_status.h).
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "fileutil/atomic_write.h"
#include "fileutil/file_status.h"
#include "fileutil/machine_folder.h"
#include "support/file_system.h"
#include "support/files.h"
#include "support/glob.h"

namespace vodarurer::support {

namespace {

using fileutil::MachineFolder;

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

// The folder of a path and the path's last element.
struct Entry {
  std::shared_ptr<const MachineFolder> folder;
  std::string name;
};

Result<Entry> entryOf(const std::string& path) {
  auto folder = MachineFolder::open(dirName(path));
  if (!folder) return std::unexpected(folder.error());
  return Entry{std::move(*folder), baseName(path)};
}

class MachineFileSystem final : public FileSystem {
 public:
  FileRead read(const std::string& path) const override {
    FileRead r{.opened = false, .text = std::string()};
    // Links are followed, as the DNS server follows them; without following
    // one first, which costs nothing when there is none, so that a reader
    // learns that the file stands somewhere else. Opened without waiting: a
    // FIFO put in the file's place does not hold the open.
    constexpr int kFlags = O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
    int fd = ::open(path.c_str(), kFlags | O_NOFOLLOW);
    bool viaLink = false;
    if (fd < 0 && errno == ELOOP) {
      fd = ::open(path.c_str(), kFlags);
      viaLink = fd >= 0;
    }
    if (fd < 0) {
      r.text = failErrno("open " + path, errno);
      return r;
    }
    r = fileutil::readOpened(fd, path);
    r.viaLink = viaLink;
    ::close(fd);
    return r;
  }

  Result<FileInfo> stat(const std::string& path) const override {
    struct stat st {};
    if (path.empty() || ::stat(path.c_str(), &st) != 0) return failErrno("stat " + path, path.empty() ? ENOENT : errno);
    return fileutil::infoOf(st);
  }

  Result<FileInfo> lstat(const std::string& path) const override {
    struct stat st {};
    if (path.empty() || ::lstat(path.c_str(), &st) != 0) {
      return failErrno("lstat " + path, path.empty() ? ENOENT : errno);
    }
    return fileutil::infoOf(st);
  }

  std::optional<std::vector<std::string>> glob(const std::string& pattern) const override {
    return globExpand(pattern);
  }

  std::string resolve(const std::string& path) const override { return resolvedOrClean(path); }

  Result<std::vector<std::string>> list(const std::string& dir) const override {
    DIR* d = ::opendir(dir.c_str());
    if (!d) return failErrno("open " + dir, errno);
    return fileutil::namesIn(d);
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
      r.info = fileutil::infoOf(st);
      const auto size = std::size_t(st.st_size);
      if (S_ISREG(st.st_mode) && size <= maxBytes) r.text = readUpTo(fd, size, path);
    }
    ::close(fd);
    return r;
  }

  Status replace(const std::string& path, std::string_view content, const FileAttributes& a) const override {
    return fileutil::AtomicWriteWith(path, content, a.mode, a.haveOwner, a.uid, a.gid);
  }

  void removeStaleTemps(const std::string& dir) const override { fileutil::RemoveStaleTemps(dir); }

  Status rename(const std::string& from, const std::string& to) const override {
    auto source = entryOf(from);
    if (!source) return std::unexpected(source.error());
    auto target = entryOf(to);
    if (!target) return std::unexpected(target.error());
    return source->folder->renameTo(source->name, *target->folder, target->name);
  }

  Status remove(const std::string& path) const override {
    auto entry = entryOf(path);
    if (!entry) return std::unexpected(entry.error());
    return entry->folder->remove(entry->name);
  }

  Status makeDirs(const std::string& path, mode_t mode) const override {
    auto folder = MachineFolder::open(path, mode);
    if (!folder) return std::unexpected(folder.error());
    return {};
  }

  Status changeAttributes(const std::string& path, const AttributeChange& change) const override {
    auto entry = entryOf(path);
    if (!entry) return std::unexpected(entry.error());
    return entry->folder->changeAttributes(entry->name, change);
  }

  Result<std::shared_ptr<const Folder>> openFolder(const std::string& path) const override {
    auto folder = MachineFolder::open(path);
    if (!folder) return std::unexpected(folder.error());
    return std::shared_ptr<const Folder>(std::move(*folder));
  }
};

}  // namespace

const FileSystem& systemFileSystem() {
  static const MachineFileSystem files;
  return files;
}

}  // namespace vodarurer::support
