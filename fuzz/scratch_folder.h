#pragma once

#include <string>
#include <string_view>


// A folder of files written from one fuzz input, for the targets that read
// or edit BIND configuration files (which see it as their root through
// support::RootedFileSystem).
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

}  // namespace vodarurer::fuzz
