#include "testutil/memory_files.h"

#include <cerrno>

#include "support/files.h"
#include "support/glob.h"

namespace vodarurer::testutil {

namespace {

const support::FileAttributes kDefault{.mode = 0644, .haveOwner = true, .uid = 0, .gid = 0};

// A file is told by its path and its content: writing other content gives
// another identity, writing the same content the same.
support::FileIdentity identityOf(const std::string& path, const std::string* content) {
  support::FileIdentity id{.device = 1, .inode = std::hash<std::string>{}(path)};
  if (!content) return id;
  id.size = off_t(content->size());
  id.modifiedNs = std::int64_t(std::hash<std::string>{}(*content));
  return id;
}

}  // namespace

support::FileRead MemoryFiles::read(const std::string& path) const {
  reads.push_back(path);
  const std::string real = resolve(path);
  if (auto u = unreadable.find(real); u != unreadable.end()) {
    return {u->second, fail((u->second ? "read " : "open ") + path + ": input/output error")};
  }
  auto f = files.find(real);
  if (f == files.end()) {
    return {isFolder(real), isFolder(real) ? failErrno("read " + path, EISDIR) : failErrno("open " + path, ENOENT)};
  }
  return {true, f->second, identityOf(real, &f->second), links.contains(support::cleanPath(path))};
}

bool MemoryFiles::isFolder(const std::string& path) const {
  const std::string prefix = path == "/" ? "/" : path + "/";
  for (const auto& [name, _] : files) {
    if (name.starts_with(prefix)) return true;
  }
  return false;
}

Result<support::FileInfo> MemoryFiles::info(const std::string& real, const std::string& asked) const {
  support::FileInfo info{.kind = support::FileInfo::Kind::regular, .attributes = kDefault};
  if (auto a = attributes.find(real); a != attributes.end()) info.attributes = a->second;
  if (auto f = files.find(real); f != files.end()) {
    info.identity = identityOf(real, &f->second);
    return info;
  }
  if (unreadable.contains(real)) {
    info.identity = identityOf(real, nullptr);
    return info;
  }
  if (isFolder(real)) {
    info.kind = support::FileInfo::Kind::directory;
    info.attributes.mode = 0755;
    info.identity = identityOf(real, nullptr);
    return info;
  }
  return failErrno("stat " + asked, ENOENT);
}

Result<support::FileInfo> MemoryFiles::stat(const std::string& path) const { return info(resolve(path), path); }

Result<support::FileInfo> MemoryFiles::lstat(const std::string& path) const {
  const std::string clean = support::cleanPath(path);
  if (links.contains(clean)) return support::FileInfo{.kind = support::FileInfo::Kind::symlink, .attributes = kDefault};
  return info(clean, path);
}

std::optional<std::vector<std::string>> MemoryFiles::glob(const std::string& pattern) const {
  if (!support::globValid(pattern)) return std::nullopt;
  std::vector<std::string> out;
  for (const auto& [path, _] : files) {
    if (support::globMatch(pattern, path)) out.push_back(path);
  }
  return out;
}

std::string MemoryFiles::resolve(const std::string& path) const {
  std::string clean = support::cleanPath(path);
  auto l = links.find(clean);
  return l == links.end() ? clean : l->second;
}

Result<std::vector<std::string>> MemoryFiles::list(const std::string& dir) const {
  const std::string real = resolve(dir);
  if (!isFolder(real)) return failErrno("open " + dir, ENOENT);
  std::vector<std::string> names;
  const std::string prefix = real == "/" ? "/" : real + "/";
  for (const auto& [path, _] : files) {
    if (!path.starts_with(prefix)) continue;
    std::string name = path.substr(prefix.size());
    name = name.substr(0, name.find('/'));
    if (names.empty() || names.back() != name) names.push_back(name);
  }
  return names;
}

Status MemoryFiles::replace(const std::string& path, std::string_view content,
                            const support::FileAttributes& given) const {
  const std::string clean = support::cleanPath(path);
  if (links.contains(clean)) return fail("destination path is a symlink: " + path);
  if (refuseReplace) {
    if (auto refused = refuseReplace(clean, given); !refused) return refused;
  }
  files[clean] = std::string(content);
  support::FileAttributes kept = given;
  if (!kept.haveOwner) kept = {.mode = given.mode, .haveOwner = true, .uid = 0, .gid = 0};
  attributes[clean] = kept;
  return {};
}

Status MemoryFiles::rename(const std::string& from, const std::string& to) const {
  auto f = files.find(support::cleanPath(from));
  if (f == files.end()) return failErrno("rename " + from + " " + to, ENOENT);
  files[support::cleanPath(to)] = std::move(f->second);
  files.erase(f);
  if (auto a = attributes.extract(support::cleanPath(from))) {
    a.key() = support::cleanPath(to);
    attributes.insert(std::move(a));
  }
  return {};
}

Status MemoryFiles::remove(const std::string& path) const {
  if (files.erase(support::cleanPath(path)) == 0) return failErrno("remove " + path, ENOENT);
  attributes.erase(support::cleanPath(path));
  return {};
}

}  // namespace vodarurer::testutil
