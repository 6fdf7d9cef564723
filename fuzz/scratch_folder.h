#pragma once

#include <string>
#include <string_view>

// A folder of files written from one fuzz input, for the targets that read
// or edit BIND configuration files, and the check that keeps the files they
// may follow inside it.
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

// Whether no include path that the BIND readers could take from the text
// holds a "/": the readers find include paths between the quotes after the
// word include, in the text as written and in the text without comments.
// Files laid out flat in one folder then include only each other (or the
// folder and its parent, which are directories and are not read), so no
// input reaches a file outside the folder.
bool includesStayInFolder(std::string_view text);

}  // namespace vodarurer::fuzz
