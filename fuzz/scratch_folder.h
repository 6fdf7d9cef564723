#pragma once

#include <string>
#include <string_view>

#include "dns/bind/file_reader.h"

// A folder of files written from one fuzz input, for the targets that read
// or edit BIND configuration files, and a view of it as the root of the
// file system for the readers.
namespace vodarurer::fuzz {

class ScratchFolder {
 public:
  // A fresh folder under TMPDIR (or /tmp), links resolved, removed at the end.
  ScratchFolder();
  ~ScratchFolder();
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  const std::string& path() const { return path_; }
  std::string file(std::string_view name) const;
  // Removes everything in the folder.
  void clear() const;
  std::string write(std::string_view name, std::string_view content) const;
  // The file's content; empty when it cannot be read.
  std::string read(std::string_view name) const;

 private:
  std::string path_;
};

// The file system as a BIND reader sees it when the folder is its root:
// every path, "/named.conf" or one a `directory` statement leads to, is
// taken inside the folder, so no input reaches a file outside it.
class FolderAsRoot final : public dns::bind::FileReader {
 public:
  explicit FolderAsRoot(const ScratchFolder& folder) : folder_(folder) {}

  dns::bind::FileRead read(const std::string& path) override;
  bool exists(const std::string& path) override;
  std::optional<std::vector<std::string>> glob(const std::string& pattern) override;
  std::string resolve(const std::string& path) override;

 private:
  // Absolute and lexically normal, so that ".." stops at the root.
  static std::string cleaned(const std::string& path);
  // The path within the folder.
  std::string inside(const std::string& path) const;

  const ScratchFolder& folder_;
};

}  // namespace vodarurer::fuzz
