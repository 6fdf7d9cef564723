#pragma once

#include <string>

namespace vodarurer::testutil {

// A fresh directory under the system's temporary directory, removed with
// everything in it when the object goes away.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  // path()/name
  std::string file(const std::string& name) const;
  // Writes content to path()/name (creating parent folders) and returns the path.
  std::string write(const std::string& name, const std::string& content, unsigned mode = 0644) const;

 private:
  std::string path_;
};

// The whole content of a file; empty when it cannot be read.
std::string readAll(const std::string& path);

}  // namespace vodarurer::testutil
