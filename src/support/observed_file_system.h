#pragma once

#include <functional>

#include "support/file_system.h"

namespace vodarurer::support {

// Another file system, told after each file it read whole how many bytes
// that was: how a progress bar follows a reading it knows nothing else of.
class ObservedFileSystem final : public FileSystem {
 public:
  ObservedFileSystem(const FileSystem& inner, std::function<void(std::size_t bytes)> onRead)
      : inner_(inner), onRead_(std::move(onRead)) {}

  FileRead read(const std::string& path) const override;
  Result<FileInfo> stat(const std::string& path) const override { return inner_.stat(path); }
  Result<FileInfo> lstat(const std::string& path) const override { return inner_.lstat(path); }
  std::optional<std::vector<std::string>> glob(const std::string& pattern) const override {
    return inner_.glob(pattern);
  }
  std::string resolve(const std::string& path) const override { return inner_.resolve(path); }
  Result<std::vector<std::string>> list(const std::string& dir) const override { return inner_.list(dir); }
  Status replace(const std::string& path, std::string_view content, const FileAttributes& attributes) const override {
    return inner_.replace(path, content, attributes);
  }
  Status rename(const std::string& from, const std::string& to) const override { return inner_.rename(from, to); }
  Status remove(const std::string& path) const override { return inner_.remove(path); }

 private:
  const FileSystem& inner_;
  std::function<void(std::size_t)> onRead_;
};

}  // namespace vodarurer::support
