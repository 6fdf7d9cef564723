/*
 * Shows the part of a base file system below a root as if it were the whole. Paths going in are
 * cleaned and prefixed by inside(); paths coming back from glob and resolve lose the prefix
 * through seen(). An opened folder is the base's own, wrapped in SeenFolder so that it reports its
 * path without the root.
 */
#include "support/rooted_file_system.h"

#include "support/files.h"

namespace vodarurer::support {

namespace {

// A folder of the base, named as the rooted file system names it: whoever
// gives a checker or the server a path of its entries gives the path the
// server, inside its root, would open.
class SeenFolder final : public Folder {
 public:
  SeenFolder(std::shared_ptr<const Folder> base, std::string path) : base_(std::move(base)), path_(std::move(path)) {}

  // The path is only reported; the calls below take entry names, which mean the same in the base
  // folder and pass unchanged.
  const std::string& path() const override { return path_; }
  FileRead read(const std::string& name) const override { return base_->read(name); }
  Result<FileInfo> lstat(const std::string& name) const override { return base_->lstat(name); }
  Result<std::vector<std::string>> list() const override { return base_->list(); }
  Status replace(const std::string& name, std::string_view content, const FileAttributes& attributes) const override {
    return base_->replace(name, content, attributes);
  }
  Status rename(const std::string& from, const std::string& to) const override { return base_->rename(from, to); }
  Status remove(const std::string& name) const override { return base_->remove(name); }
  void removeStaleTemps() const override { base_->removeStaleTemps(); }

 private:
  std::shared_ptr<const Folder> base_;
  std::string path_;
};

}  // namespace

RootedFileSystem::RootedFileSystem(const FileSystem& base, std::string root)
    : base_(base), root_(cleanPath(root)) {
  // An empty root stands for the whole base, so that prefixing "/etc/a" does not give "//etc/a".
  if (root_ == "/") root_.clear();
}

// The slash put in front makes a relative path count from the root, not from the process's working
// directory.
std::string RootedFileSystem::cleaned(const std::string& path) { return cleanPath("/" + path); }

std::string RootedFileSystem::inside(const std::string& path) const {
  const std::string normal = cleaned(path);
  // With root "/srv/jail", "/etc/a" becomes "/srv/jail/etc/a", and "/" becomes "/srv/jail" without
  // a trailing slash. With an empty root "/" stays "/".
  return normal == "/" && !root_.empty() ? root_ : root_ + normal;
}

std::optional<std::string> RootedFileSystem::seen(const std::string& basePath) const {
  if (root_.empty()) return basePath;
  if (basePath == root_) return "/";
  // The slash is part of the comparison: "/srv/jail2/a" is not below "/srv/jail".
  if (!basePath.starts_with(root_ + "/")) return std::nullopt;
  // Cutting only the root's length keeps the slash after it, so the result is absolute again.
  return basePath.substr(root_.size());
}

FileRead RootedFileSystem::read(const std::string& path) const { return base_.read(inside(path)); }

Result<FileInfo> RootedFileSystem::stat(const std::string& path) const { return base_.stat(inside(path)); }

Result<FileInfo> RootedFileSystem::lstat(const std::string& path) const { return base_.lstat(inside(path)); }

std::optional<std::vector<std::string>> RootedFileSystem::glob(const std::string& pattern) const {
  auto found = base_.glob(inside(pattern));
  // No value from the base is handed on as it is, distinct from an empty list of matches.
  if (!found) return found;
  std::vector<std::string> out;
  for (const auto& path : *found) {
    // A match that lies outside the root has no name here and is dropped.
    if (auto s = seen(path)) out.push_back(std::move(*s));
  }
  return out;
}

// A link that leads out of the root is not followed: the process could not.
std::string RootedFileSystem::resolve(const std::string& path) const {
  // When the target has no name below the root, the answer is the cleaned path, unresolved.
  return seen(base_.resolve(inside(path))).value_or(cleaned(path));
}

Result<std::vector<std::string>> RootedFileSystem::list(const std::string& dir) const {
  return base_.list(inside(dir));
}

CheckedRead RootedFileSystem::readRegular(const std::string& path, std::size_t maxBytes) const {
  return base_.readRegular(inside(path), maxBytes);
}

Status RootedFileSystem::replace(const std::string& path, std::string_view content,
                                 const FileAttributes& attributes) const {
  return base_.replace(inside(path), content, attributes);
}

void RootedFileSystem::removeStaleTemps(const std::string& dir) const { base_.removeStaleTemps(inside(dir)); }

Status RootedFileSystem::rename(const std::string& from, const std::string& to) const {
  return base_.rename(inside(from), inside(to));
}

Status RootedFileSystem::remove(const std::string& path) const { return base_.remove(inside(path)); }

Status RootedFileSystem::makeDirs(const std::string& path, mode_t mode) const {
  return base_.makeDirs(inside(path), mode);
}

Status RootedFileSystem::changeAttributes(const std::string& path, const AttributeChange& change) const {
  return base_.changeAttributes(inside(path), change);
}

Result<std::shared_ptr<const Folder>> RootedFileSystem::openFolder(const std::string& path) const {
  auto folder = base_.openFolder(inside(path));
  // A failure passes through, and with an empty root the base's folder needs no other name.
  if (!folder || root_.empty()) return folder;
  return std::make_shared<const SeenFolder>(std::move(*folder), cleaned(path));
}

}  // namespace vodarurer::support
