#pragma once

#include <functional>

#include "support/file_system.h"

namespace vodarurer::testutil {

// The machine's file system, but for the replacements a test refuses: a
// full disk, a chown that is not permitted.
class FaultyFiles : public support::FileSystem {
 public:
  // A replacement it refuses fails with its error and changes nothing.
  std::function<Status(const std::string& path, const support::FileAttributes&)> refuseReplace;

  support::FileRead read(const std::string& path) const override { return real().read(path); }
  Result<support::FileInfo> stat(const std::string& path) const override { return real().stat(path); }
  Result<support::FileInfo> lstat(const std::string& path) const override { return real().lstat(path); }
  std::optional<std::vector<std::string>> glob(const std::string& pattern) const override {
    return real().glob(pattern);
  }
  std::string resolve(const std::string& path) const override { return real().resolve(path); }
  Result<std::vector<std::string>> list(const std::string& dir) const override { return real().list(dir); }
  Status replace(const std::string& path, std::string_view content,
                 const support::FileAttributes& attributes) const override {
    if (refuseReplace) {
      if (auto refused = refuseReplace(path, attributes); !refused) return refused;
    }
    return real().replace(path, content, attributes);
  }
  Status rename(const std::string& from, const std::string& to) const override { return real().rename(from, to); }
  Status remove(const std::string& path) const override { return real().remove(path); }

 private:
  static const support::FileSystem& real() { return support::systemFileSystem(); }
};

}  // namespace vodarurer::testutil
