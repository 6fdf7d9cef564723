#pragma once

#include <optional>
#include <string>
#include <vector>

#include "support/error.h"

namespace vodarurer::dns::bind {

// How reading one configuration file ended.
struct FileRead {
  bool opened = false;       // false: the file could not be opened at all
  Result<std::string> text;  // the content, or why it could not be opened or read
};

// The file system as the reading of a BIND configuration sees it. The
// daemon uses the real one; tests hand in fakes (missing files, reads that
// fail) through the constructors and functions that take one.
class FileReader {
 public:
  virtual ~FileReader() = default;

  // The whole file. Errors read "open <path>: <reason>" or "read <path>:
  // <reason>"; a directory opens but does not read.
  virtual FileRead read(const std::string& path) = 0;
  // Whether a status query on the path succeeds (following links).
  virtual bool exists(const std::string& path) = 0;
  // The existing paths matching a shell file-name pattern, in byte order;
  // nothing when the pattern is malformed.
  virtual std::optional<std::vector<std::string>> glob(const std::string& pattern) = 0;
  // The path cleaned and with its symbolic links resolved, or only cleaned
  // when they cannot be resolved.
  virtual std::string resolve(const std::string& path) = 0;
};

// The real file system; lives for the whole process.
FileReader& systemFileReader();

}  // namespace vodarurer::dns::bind
