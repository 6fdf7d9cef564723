#pragma once

#include <functional>

#include "support/file_system.h"

namespace vodarurer::support {

// Another file system, told after each file it read whole how many bytes
// that was: how a progress bar follows a reading it knows nothing else of.
class ObservedFileSystem final : public FileSystemWrapper {
 public:
  ObservedFileSystem(const FileSystem& inner, std::function<void(std::size_t bytes)> onRead)
      : FileSystemWrapper(inner), onRead_(std::move(onRead)) {}

  FileRead read(const std::string& path) const override;

 private:
  std::function<void(std::size_t)> onRead_;
};

}  // namespace vodarurer::support
