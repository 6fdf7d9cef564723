#pragma once

#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "support/file_system.h"
#include "support/wall_clock.h"

// A file system held in memory, for code that reads and edits the DNS
// server's files:
//
//   MemoryFiles fs;
//   fs.files["/etc/bind/named.conf"] = "include \"zones.conf\";\n";
//   fs.links["/etc/bind/link.conf"] = "/etc/bind/zones.conf";   // a folder's link leads below it too
//   fs.unreadable["/etc/bind/broken.conf"] = true;   // opens, cannot be read
//   auto backend = bind::New("/etc/bind/named.conf", "", {}, {.files = fs});
//
// Folders are those that hold a file, and those made; root's, mode 0755,
// unless given attributes. A replaced file keeps the attributes
// it was given; every other file is root's, mode 0644. A file's identity
// follows its path and content, and the time it was last written: the one
// `modified` gives it, or else one long before any clock a test runs on.
namespace vodarurer::testutil {

class MemoryFiles : public support::FileSystem {
 public:
  mutable std::map<std::string, std::string> files;
  std::map<std::string, std::string> links;  // a path and the path it resolves to
  std::map<std::string, bool> unreadable;    // a path and whether it still opens
  mutable std::map<std::string, support::FileAttributes> attributes;
  mutable std::set<std::string> folders;  // made, whether they hold a file or not
  mutable std::vector<std::string> reads;  // every path read, in order
  // When files were last written, for code that asks whether a file stood
  // still (set it with the content, as a writer would).
  std::map<std::string, support::WallClock::TimePoint> modified;
  // When set, a replacement it refuses fails with its error and changes nothing.
  std::function<Status(const std::string& path, const support::FileAttributes&)> refuseReplace;

  support::FileRead read(const std::string& path) const override;
  Result<support::FileInfo> stat(const std::string& path) const override;
  Result<support::FileInfo> lstat(const std::string& path) const override;
  std::optional<std::vector<std::string>> glob(const std::string& pattern) const override;
  std::string resolve(const std::string& path) const override;
  Result<std::vector<std::string>> list(const std::string& dir) const override;
  support::CheckedRead readRegular(const std::string& path, std::size_t maxBytes) const override;
  Status replace(const std::string& path, std::string_view content,
                 const support::FileAttributes& attributes) const override;
  // A replacement here is never cut short: nothing is left to take away.
  void removeStaleTemps(const std::string&) const override {}
  Status rename(const std::string& from, const std::string& to) const override;
  Status remove(const std::string& path) const override;
  Status makeDirs(const std::string& path, mode_t mode) const override;
  Status changeAttributes(const std::string& path, const support::AttributeChange& change) const override;
  // Paths in memory move only when a test moves them.
  Result<std::shared_ptr<const support::Folder>> openFolder(const std::string& path) const override {
    return support::pathFolder(*this, path);
  }

 private:
  Result<support::FileInfo> info(const std::string& real, const std::string& asked) const;
  support::FileIdentity identityOf(const std::string& path, const std::string* content) const;
  bool isFolder(const std::string& path) const;
};

}  // namespace vodarurer::testutil
