#pragma once

#include <functional>

#include "support/file_system.h"

namespace vodarurer::testutil {

// The machine's file system, but for the replacements a test refuses: a
// full disk, a chown that is not permitted.
class FaultyFiles : public support::FileSystemWrapper {
 public:
  FaultyFiles() : FileSystemWrapper(support::systemFileSystem()) {}

  // A replacement it refuses fails with its error and changes nothing.
  std::function<Status(const std::string& path, const support::FileAttributes&)> refuseReplace;

  Status replace(const std::string& path, std::string_view content,
                 const support::FileAttributes& attributes) const override {
    if (refuseReplace) {
      if (auto refused = refuseReplace(path, attributes); !refused) return refused;
    }
    return target().replace(path, content, attributes);
  }
};

}  // namespace vodarurer::testutil
