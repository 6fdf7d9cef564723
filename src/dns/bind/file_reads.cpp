/*
 * Reads a whole configuration file and reports a failed open separately from a failed read.
 */
#include "dns/bind/file_reads.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "support/files.h"

namespace vodarurer::dns::bind {

FileRead readConfigFile(const std::string& path) {
  FileRead r{.opened = false, .text = std::string()};
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    r.text = failErrno("open " + path, errno);
    return r;
  }
  // Stays true when the read below fails, as for a directory.
  r.opened = true;
  r.text = support::readFd(fd, path);
  ::close(fd);
  return r;
}

}  // namespace vodarurer::dns::bind
