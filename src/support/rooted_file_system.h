#pragma once

#include <string>

#include "support/file_system.h"

namespace vodarurer::support {

// The file system as a process whose root folder is `root` sees it (a
// chrooted name server, or a test's scratch folder): every path, also one
// that climbs with "..", is taken inside the root, and paths come back as
// the process would write them. Every call is its own, none forwarded as
// it is: a path that reached the base unmoved would be one outside.
class RootedFileSystem final : public FileSystem {
 public:
  RootedFileSystem(const FileSystem& base, std::string root);

  FileRead read(const std::string& path) const override;
  Result<FileInfo> stat(const std::string& path) const override;
  Result<FileInfo> lstat(const std::string& path) const override;
  std::optional<std::vector<std::string>> glob(const std::string& pattern) const override;
  std::string resolve(const std::string& path) const override;
  Result<std::vector<std::string>> list(const std::string& dir) const override;
  CheckedRead readRegular(const std::string& path, std::size_t maxBytes) const override;
  Status replace(const std::string& path, std::string_view content, const FileAttributes& attributes) const override;
  void removeStaleTemps(const std::string& dir) const override;
  Status rename(const std::string& from, const std::string& to) const override;
  Status remove(const std::string& path) const override;
  Status makeDirs(const std::string& path, mode_t mode) const override;
  Status changeAttributes(const std::string& path, const AttributeChange& change) const override;
  Result<std::shared_ptr<const Folder>> openFolder(const std::string& path) const override;

 private:
  // Absolute and lexically normal, so that ".." stops at the root.
  static std::string cleaned(const std::string& path);
  std::string inside(const std::string& path) const;
  // A path of the base as the process sees it; nothing outside the root.
  std::optional<std::string> seen(const std::string& basePath) const;

  const FileSystem& base_;
  std::string root_;
};

}  // namespace vodarurer::support
