#include "fileutil/file_status.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>

namespace vodarurer::fileutil {

namespace {

using Kind = support::FileInfo::Kind;

const char* kindName(Kind kind) {
  switch (kind) {
    case Kind::symlink: return "a symbolic link";
    case Kind::fifo: return "a FIFO";
    case Kind::socket: return "a socket";
    case Kind::blockDevice: return "a block device";
    case Kind::charDevice: return "a character device";
    default: return "of an unknown kind";
  }
}

// A large buffer is faulted in by huge pages where the system offers them
// on request: a fresh buffer of tens of megabytes costs three times more to
// fault in by small pages than to fill, and every listing reads its files
// into fresh memory. Only the part aligned to huge pages is advised, so
// nothing outside the buffer is touched.
void adviseHugePages(char* buffer, std::size_t size) {
  constexpr std::uintptr_t kHugePage = 2 << 20;
  if (size < 4 * kHugePage) return;
  const std::uintptr_t begin = (std::uintptr_t(buffer) + kHugePage - 1) & ~(kHugePage - 1);
  const std::uintptr_t end = (std::uintptr_t(buffer) + size) & ~(kHugePage - 1);
  if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

}  // namespace

support::FileIdentity identityOf(const struct stat& st) {
  support::FileIdentity id{.device = st.st_dev, .inode = st.st_ino};
  if (S_ISDIR(st.st_mode)) return id;
  id.size = st.st_size;
  id.modifiedNs = std::int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  return id;
}

support::FileInfo infoOf(const struct stat& st) {
  support::FileInfo info;
  if (S_ISREG(st.st_mode)) {
    info.kind = Kind::regular;
  } else if (S_ISDIR(st.st_mode)) {
    info.kind = Kind::directory;
  } else if (S_ISLNK(st.st_mode)) {
    info.kind = Kind::symlink;
  } else if (S_ISFIFO(st.st_mode)) {
    info.kind = Kind::fifo;
  } else if (S_ISSOCK(st.st_mode)) {
    info.kind = Kind::socket;
  } else if (S_ISBLK(st.st_mode)) {
    info.kind = Kind::blockDevice;
  } else if (S_ISCHR(st.st_mode)) {
    info.kind = Kind::charDevice;
  }
  info.attributes = {.mode = mode_t(st.st_mode & 07777), .haveOwner = true, .uid = st.st_uid, .gid = st.st_gid};
  info.identity = identityOf(st);
  return info;
}

support::FileRead readOpened(int fd, const std::string& path) {
  support::FileRead r{.opened = true, .text = std::string()};
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    r.text = failErrno("read " + path, errno);
    return r;
  }
  r.identity = identityOf(st);
  if (S_ISDIR(st.st_mode)) {
    r.text = failErrno("read " + path, EISDIR);
    return r;
  }
  if (!S_ISREG(st.st_mode)) {
    r.text = fail("read " + path + ": not a regular file (" + kindName(infoOf(st).kind) + ")");
    return r;
  }
  if (std::size_t(st.st_size) > support::kMaxFileBytes) {
    r.text = failErrno("read " + path, EFBIG);
    return r;
  }
  // Straight into the string, without clearing the room first: sized from
  // the file's status, grown when the file turns out longer (files under
  // /proc give no size), never past the bound.
  std::string data;
  std::size_t room = std::size_t(st.st_size) + 1, used = 0;
  int readErrno = 0;
  bool atEnd = false;
  while (!atEnd && readErrno == 0) {
    if (used == data.size() && used > support::kMaxFileBytes) {
      r.text = failErrno("read " + path, EFBIG);
      return r;
    }
    data.resize_and_overwrite(room, [&](char* buf, std::size_t n) {
      adviseHugePages(buf, n);
      while (used < n) {
        const ssize_t got = ::read(fd, buf + used, n - used);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) {
          readErrno = got < 0 ? errno : 0;
          atEnd = got == 0;
          break;
        }
        used += std::size_t(got);
      }
      return used;
    });
    room = std::min(room * 2 + 4096, support::kMaxFileBytes + 1);
  }
  if (readErrno != 0) {
    r.text = failErrno("read " + path, readErrno);
    return r;
  }
  data.resize(used);
  r.text = std::move(data);
  return r;
}

std::vector<std::string> namesIn(DIR* folder) {
  std::vector<std::string> names;
  while (const dirent* entry = ::readdir(folder)) {
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
  }
  ::closedir(folder);
  return names;
}

}  // namespace vodarurer::fileutil
