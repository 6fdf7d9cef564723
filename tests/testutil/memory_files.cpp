/*
 * Acts out a file system on plain maps that a test fills in. Reading methods turn the asked path
 * into a real one with resolve() before the lookup, while those that write work on the cleaned
 * path itself and do not follow a link there. Folders need no entry of their own, since isFolder()
 * infers them from the paths below them. Contents, attributes, made folders and the list of reads
 * are mutable, because the interface's methods are const even where they write.
 */
#include "testutil/memory_files.h"

#include <cerrno>
#include <tuple>

#include "support/files.h"
#include "support/glob.h"

namespace vodarurer::testutil {

namespace {

const support::FileAttributes kDefault{.mode = 0644, .haveOwner = true, .uid = 0, .gid = 0};

}  // namespace

// A file is told by its path, its content and when it was written: writing
// other content gives another identity, writing the same content the same
// (unless the test says when it was written). Without a time of its own, a
// file was written days after 1970, long before anything a test runs at.
support::FileIdentity MemoryFiles::identityOf(const std::string& path, const std::string* content) const {
  support::FileIdentity id{.device = 1, .inode = std::hash<std::string>{}(path)};
  // Folders and unreadable files have no content to tell them by, so path alone makes their
  // identity.
  if (!content) return id;
  id.size = off_t(content->size());
  constexpr std::int64_t kLongAgo = std::int64_t(1) << 50;  // ns: about 13 days
  // Two contents of the same length, such as "abc" and "abd", differ in identity only through this
  // time made from the hash.
  id.modifiedNs = std::int64_t(std::hash<std::string>{}(*content) % std::uint64_t(kLongAgo));
  if (auto at = modified.find(path); at != modified.end()) {
    id.modifiedNs = std::chrono::duration_cast<std::chrono::nanoseconds>(at->second.time_since_epoch()).count();
  }
  return id;
}

support::FileRead MemoryFiles::read(const std::string& path) const {
  // Noted before any lookup and as asked, so reads that fail are listed too, and links show
  // unresolved.
  reads.push_back(path);
  const std::string real = resolve(path);
  // Checked before files, so a path entered in both maps is unreadable. The flag decides whether
  // the error comes from the open or from the read after it.
  if (auto u = unreadable.find(real); u != unreadable.end()) {
    return {u->second, fail((u->second ? "read " : "open ") + path + ": input/output error")};
  }
  auto f = files.find(real);
  if (f == files.end()) {
    // A folder can be opened but not read, as on Linux, hence opened with EISDIR; a missing path
    // does not open at all.
    return {isFolder(real), isFolder(real) ? failErrno("read " + path, EISDIR) : failErrno("open " + path, ENOENT)};
  }
  // The last value tells whether the asked path is itself a link; a path merely below a linked
  // folder gives false.
  return {true, f->second, identityOf(real, &f->second), links.contains(support::cleanPath(path))};
}

bool MemoryFiles::isFolder(const std::string& path) const {
  if (folders.contains(path)) return true;
  // The closing slash keeps "/etc/bind" from matching "/etc/bind9/x"; the root already ends in
  // one.
  const std::string prefix = path == "/" ? "/" : path + "/";
  for (const auto& [name, _] : files) {
    if (name.starts_with(prefix)) return true;
  }
  for (const auto& name : folders) {
    if (name.starts_with(prefix)) return true;
  }
  return false;
}

// Looks up real but names asked in the error, so a caller sees the path it gave. An unreadable
// file still has its information, as a regular file without size or content.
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
    if (!attributes.contains(real)) info.attributes.mode = 0755;
    info.identity = identityOf(real, nullptr);
    return info;
  }
  return failErrno("stat " + asked, ENOENT);
}

Result<support::FileInfo> MemoryFiles::stat(const std::string& path) const { return info(resolve(path), path); }

Result<support::FileInfo> MemoryFiles::lstat(const std::string& path) const {
  // Cleaned but not resolved, or a link would be reported as the file it leads to.
  const std::string clean = support::cleanPath(path);
  if (links.contains(clean)) return support::FileInfo{.kind = support::FileInfo::Kind::symlink, .attributes = kDefault};
  return info(clean, path);
}

std::optional<std::vector<std::string>> MemoryFiles::glob(const std::string& pattern) const {
  // No value means a malformed pattern; a valid one that matches nothing gives an empty list.
  if (!support::globValid(pattern)) return std::nullopt;
  std::vector<std::string> out;
  for (const auto& [path, _] : files) {
    if (support::globMatch(pattern, path)) out.push_back(path);
  }
  return out;
}

// An exact link wins and its target is returned as it stands, so a link must name the final path.
// Otherwise the parents are tried from the longest up: with a link from /etc/bind to /srv/dns,
// /etc/bind/zones/a.conf fails at /etc/bind/zones, matches at /etc/bind and becomes
// /srv/dns/zones/a.conf, which is resolved again in case that lies below another link.
std::string MemoryFiles::resolve(const std::string& path) const {
  std::string clean = support::cleanPath(path);
  auto l = links.find(clean);
  if (l != links.end()) return l->second;
  // A link to a folder leads the paths below it there too.
  for (std::size_t slash = clean.rfind('/'); slash != std::string::npos && slash > 0;
       slash = clean.rfind('/', slash - 1)) {
    if (auto folder = links.find(clean.substr(0, slash)); folder != links.end()) {
      return resolve(folder->second + clean.substr(slash));
    }
  }
  return clean;
}

Result<std::vector<std::string>> MemoryFiles::list(const std::string& dir) const {
  const std::string real = resolve(dir);
  if (!isFolder(real)) return failErrno("open " + dir, ENOENT);
  std::set<std::string> names;
  const std::string prefix = real == "/" ? "/" : real + "/";
  auto take = [&](const std::string& path) {
    if (!path.starts_with(prefix)) return;
    // Keeps only the first name below the folder: for "/etc/bind/" (10 characters) and
    // /etc/bind/zones/a.zone the next slash is at 15, so 5 characters, "zones", are taken. Without
    // a further slash the count is huge and substr stops at the end. The set merges the repeats.
    names.insert(path.substr(prefix.size(), path.find('/', prefix.size()) - prefix.size()));
  };
  for (const auto& [path, _] : files) take(path);
  for (const auto& path : folders) take(path);
  return std::vector<std::string>(names.begin(), names.end());
}

support::CheckedRead MemoryFiles::readRegular(const std::string& path, std::size_t maxBytes) const {
  support::FileRead r = read(path);
  if (!r.opened) return {.info = std::unexpected(r.text.error())};
  support::CheckedRead checked{.info = stat(path)};
  // A folder or a file above maxBytes leaves text unset, and info tells the caller which it was.
  if (checked.info && checked.info->kind == support::FileInfo::Kind::regular &&
      std::size_t(checked.info->identity.size) <= maxBytes) {
    checked.text = std::move(r.text);
  }
  return checked;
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
  // Without an owner given the file becomes root's and keeps the given mode, so the entry stored
  // here has an owner in either case.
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
  // Dropped with the file, or a later file at this path would inherit them.
  attributes.erase(support::cleanPath(path));
  return {};
}

Status MemoryFiles::makeDirs(const std::string& path, mode_t) const {
  const std::string clean = support::cleanPath(path);
  // A file at the path or at any of its parents stops the making. Only the full path is stored:
  // after /a/b/c, isFolder() finds /a and /a/b by prefix.
  for (std::string at = clean; at != "/" && at != "."; at = support::dirName(at)) {
    if (files.contains(at)) return failErrno("mkdir " + clean, ENOTDIR);
  }
  folders.insert(clean);
  return {};
}

Status MemoryFiles::changeAttributes(const std::string& path, const support::AttributeChange& change) const {
  const std::string clean = support::cleanPath(path);
  // The error a real open gives when told not to follow links.
  if (links.contains(clean)) return failErrno("open " + path, ELOOP);
  if (!files.contains(clean)) return isFolder(clean) ? fail("refusing non-regular file: " + path)
                                                     : failErrno("open " + path, ENOENT);
  auto found = attributes.find(clean);
  support::FileAttributes now = found == attributes.end() ? kDefault : found->second;
  if (change.owner) std::tie(now.uid, now.gid) = *change.owner;
  // Only the nine permission bits change: 02644 changed to 0600 becomes 02600.
  if (change.mode) now.mode = (now.mode & ~mode_t(0777)) | (*change.mode & 0777);
  attributes[clean] = now;
  return {};
}

}  // namespace vodarurer::testutil
