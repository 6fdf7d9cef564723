#pragma once

#include <memory>
#include <optional>
#include <string>

#include "fileutil/atomic_write.h"
#include "support/file_system.h"

namespace vodarurer::fileutil {

// A folder of the machine, held open by its descriptor (folder_walk.h):
// every step is a call relative to it (openat, renameat, unlinkat, fchown
// on a descriptor opened without following links), and every write first
// makes sure the folder is still the one its path leads to.
class MachineFolder final : public support::Folder {
 public:
  // With `create`, missing folders on the way are made with that mode.
  static Result<std::shared_ptr<const MachineFolder>> open(const std::string& path,
                                                           std::optional<mode_t> create = std::nullopt);
  MachineFolder(std::string path, int fd) : path_(std::move(path)), fd_(fd) {}
  ~MachineFolder() override;
  MachineFolder(const MachineFolder&) = delete;
  MachineFolder& operator=(const MachineFolder&) = delete;

  const std::string& path() const override { return path_; }
  support::FileRead read(const std::string& name) const override;
  Result<support::FileInfo> lstat(const std::string& name) const override;
  Result<std::vector<std::string>> list() const override;
  Status replace(const std::string& name, std::string_view content,
                 const support::FileAttributes& attributes) const override {
    return replaceChecked(name, content, attributes, nullptr);
  }
  Status rename(const std::string& from, const std::string& to) const override;
  Status remove(const std::string& name) const override;
  void removeStaleTemps() const override;

  // The replacement, with a check of the written temporary file (given by
  // its path) before it takes the name.
  Status replaceChecked(const std::string& name, std::string_view content, const support::FileAttributes& attributes,
                        const WriteCheck& check) const;
  // As FileSystem::changeAttributes, for an entry.
  Status changeAttributes(const std::string& name, const support::AttributeChange& change) const;
  // Another entry's name in another folder (or this one).
  Status renameTo(const std::string& from, const MachineFolder& into, const std::string& to) const;
  int fd() const { return fd_; }

 private:
  // Refuses a name that is no single entry, and any write once the folder
  // has been moved or replaced.
  Status writable(const std::string& name) const;

  std::string path_;
  int fd_;
};

}  // namespace vodarurer::fileutil
