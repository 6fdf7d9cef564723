/*
 * Implements the file reader on the real file system through one shared object without state of
 * its own. Reading opens the file here, while existence, patterns and links are left to the
 * support functions.
 */
#include "dns/bind/file_reader.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "support/files.h"
#include "support/glob.h"

namespace vodarurer::dns::bind {

namespace {

class SystemFileReader final : public FileReader {
 public:
  FileRead read(const std::string& path) override {
    FileRead r{.opened = false, .text = std::string()};
    // Close-on-exec keeps the descriptor out of programs the process starts meanwhile.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
      r.text = failErrno("open " + path, errno);
      return r;
    }
    // Set before reading, so a failed read still tells itself apart from a failed open.
    r.opened = true;
    r.text = support::readFd(fd, path);
    ::close(fd);
    return r;
  }
  bool exists(const std::string& path) override { return support::pathExists(path); }
  std::optional<std::vector<std::string>> glob(const std::string& pattern) override {
    return support::globExpand(pattern);
  }
  std::string resolve(const std::string& path) override { return support::resolvedOrClean(path); }
};

}  // namespace

FileReader& systemFileReader() {
  static SystemFileReader reader;
  return reader;
}

}  // namespace vodarurer::dns::bind
