#include "fileutil/atomic_write.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "fileutil/folder_walk.h"
#include "fileutil/machine_folder.h"
#include "support/files.h"

namespace vodarurer::fileutil {

void RemoveStaleTemps(const std::string& dir) {
  if (auto folder = MachineFolder::open(dir)) (*folder)->removeStaleTemps();
}

Status AtomicWriteWith(const std::string& path, std::string_view content, mode_t mode, bool setOwner, uid_t uid,
                       gid_t gid, const WriteCheck& check) {
  auto folder = MachineFolder::open(support::dirName(path));
  if (!folder) return std::unexpected(folder.error());
  return (*folder)->replaceChecked(support::baseName(path), content,
                                   {.mode = mode, .haveOwner = setOwner, .uid = uid, .gid = gid}, check);
}

Status AtomicWrite(const std::string& path, std::string_view content, mode_t mode) {
  return AtomicWriteWith(path, content, mode, false, 0, 0);
}

Status EnforceDirOwnerMode(const std::string& dir, uid_t uid, gid_t gid, mode_t mode) {
  auto parent = MachineFolder::open(support::dirName(dir), mode);
  if (!parent) return std::unexpected(parent.error());
  const std::string name = support::baseName(dir);
  const int parentFd = (*parent)->fd();
  if (::mkdirat(parentFd, name.c_str(), mode) != 0 && errno != EEXIST) return failErrno("mkdir " + dir, errno);
  struct stat st {};
  if (::fstatat(parentFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    return failWrap("lstat dir " + dir, Error::fromErrno("lstat " + dir, errno));
  }
  if (S_ISLNK(st.st_mode)) return fail("destination directory is a symlink: " + dir);
  if (!S_ISDIR(st.st_mode)) return failErrno("mkdir " + dir, ENOTDIR);
  // Owner and mode go through a descriptor, so a link swapped in after the
  // check above cannot redirect them.
  int fd = ::openat(parentFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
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
  auto folder = MachineFolder::open(support::dirName(path));
  if (!folder) return std::unexpected(folder.error());
  support::AttributeChange change;
  if (setOwner) change.owner = {uid, gid};
  if (setMode) change.mode = mode;
  return (*folder)->changeAttributes(support::baseName(path), change);
}

}  // namespace vodarurer::fileutil
