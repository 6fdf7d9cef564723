/*
 * Prepares folders and chooses attributes so that the name server can reach what is written, and
 * splits configuration text into lines. The functions keep no state between calls.
 */
#include "dns/manage/server_files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "fileutil/atomic_write.h"

namespace vodarurer::dns::manage {

Status ensureDirectory(const std::string& dir) {
  struct stat st {};
  if (::lstat(dir.c_str(), &st) != 0) {
    // Only a missing folder gets owner and mode set; any other lstat failure is returned.
    if (errno == ENOENT) return fileutil::EnforceDirOwnerMode(dir, 0, 0, 0755);
    return failWrap("lstat dir " + dir, Error::fromErrno("lstat " + dir, errno));
  }
  if (S_ISLNK(st.st_mode)) return fail("destination directory is a symlink: " + dir);
  if (!S_ISDIR(st.st_mode)) return failErrno("mkdir " + dir, ENOTDIR);
  return {};
}

Result<support::FileAttributes> readableByServer(const support::FileSystem& files, const std::string& dir) {
  auto info = files.stat(dir);
  if (!info) return std::unexpected(info.error());
  // Group 0 gives the server's user no way in through the group, so the file is made
  // world-readable instead.
  if (info->attributes.gid == 0) return support::FileAttributes{.mode = 0644};
  return support::FileAttributes{.mode = 0640, .haveOwner = true, .uid = ::geteuid(), .gid = info->attributes.gid};
}

std::vector<std::string> splitLines(std::string_view text) {
  std::vector<std::string> lines;
  std::string_view rest = text;
  // "a\r\n\nb" gives "a", "" and "b"; "a\n" gives just "a", because nothing is left after the line
  // feed.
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

}  // namespace vodarurer::dns::manage
