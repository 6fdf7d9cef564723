/*
 * Presents a folder as a path over a FileSystem. Each call on an entry joins its name to the
 * stored path and goes to the file system afresh, so no directory is held open between calls.
 */
#include <cerrno>

#include "support/file_system.h"
#include "support/files.h"

namespace vodarurer::support {

namespace {

class PathFolder final : public Folder {
 public:
  PathFolder(const FileSystem& files, std::string path) : files_(files), path_(cleanPath(path)) {}

  const std::string& path() const override { return path_; }
  FileRead read(const std::string& name) const override { return files_.read(pathOf(name)); }
  Result<FileInfo> lstat(const std::string& name) const override { return files_.lstat(pathOf(name)); }
  Result<std::vector<std::string>> list() const override { return files_.list(path_); }
  Status replace(const std::string& name, std::string_view content, const FileAttributes& attributes) const override {
    return files_.replace(pathOf(name), content, attributes);
  }
  Status rename(const std::string& from, const std::string& to) const override {
    return files_.rename(pathOf(from), pathOf(to));
  }
  Status remove(const std::string& name) const override { return files_.remove(pathOf(name)); }
  void removeStaleTemps() const override { files_.removeStaleTemps(path_); }

 private:
  // Held by reference: the file system must outlive the folder, whose shared_ptr keeps only the
  // folder itself alive.
  const FileSystem& files_;
  std::string path_;
};

}  // namespace

std::shared_ptr<const Folder> pathFolder(const FileSystem& files, const std::string& path) {
  return std::make_shared<PathFolder>(files, path);
}

Result<std::shared_ptr<const Folder>> FileSystemWrapper::openFolder(const std::string& path) const {
  // Passing the wrapper itself, not what it wraps, sends the folder's calls through overrides such
  // as ObservedFileSystem::read.
  return pathFolder(*this, path);
}

}  // namespace vodarurer::support
