#pragma once

#include <string>
#include <vector>

namespace vodarurer::testutil {

// A fresh directory under the system's temporary directory, readable by
// every user (mode 0755), removed with everything in it when the object
// goes away.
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

// Gives a file written by root to the group, mode 0640, as a server's own
// secret files are kept (Debian's /etc/bind/rndc.key is root:bind 0640):
// the server's checkers, run as its user, read it. Nothing changes when the
// machine has no such group.
void shareWithGroup(const std::string& path, const std::string& group);

// The whole content of a file; empty when it cannot be read.
std::string readAll(const std::string& path);

// The names of what a folder holds, sorted.
std::vector<std::string> entriesOf(const std::string& dir);

}  // namespace vodarurer::testutil
