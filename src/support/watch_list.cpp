#include "support/watch_list.h"

#include <algorithm>
#include <cerrno>

#include "support/files.h"
#include "support/glob.h"

namespace vodarurer::support {

std::size_t WatchedNames::slotOf(std::string_view name) const {
  const std::size_t mask = index_.size() - 1;
  std::size_t slot = std::hash<std::string_view>{}(name) & mask;
  while (index_[slot] != 0 && this->name(index_[slot] - 1) != name) slot = (slot + 1) & mask;
  return slot;
}

void WatchedNames::add(std::string_view name, std::optional<FileIdentity> identity) {
  if (2 * (names_.size() + 1) > index_.size()) {
    index_.assign(std::max<std::size_t>(16, 2 * index_.size()), 0);
    for (std::size_t i = 0; i < names_.size(); i++) index_[slotOf(this->name(i))] = std::uint32_t(i + 1);
  }
  const std::size_t slot = slotOf(name);
  if (index_[slot] != 0) return;
  names_.push_back({std::uint32_t(text_.size()), std::uint32_t(name.size()), identity});
  text_.append(name);
  index_[slot] = std::uint32_t(names_.size());
}

const std::optional<FileIdentity>* WatchedNames::find(std::string_view name) const {
  if (index_.empty()) return nullptr;
  const std::size_t slot = slotOf(name);
  return index_[slot] == 0 ? nullptr : &names_[index_[slot] - 1].identity;
}

WatchedFolder& WatchList::folder(const std::string& path) {
  auto [it, added] = index_.emplace(path, folders_.size());
  if (added) folders_.push_back({.path = path, .names = {}, .patterns = {}});
  return folders_[it->second];
}

void WatchList::addNearest(const FileSystem& files, const std::string& path, std::optional<FileIdentity> identity) {
  if (path == "/") return;
  const std::string dir = dirName(path);
  // A folder of one zone file each holds thousands: it is asked about once.
  if (auto known = index_.find(dir); known != index_.end()) {
    folders_[known->second].names.add(baseName(path), identity);
    return;
  }
  auto info = files.stat(dir);
  if (!info) return addNearest(files, dir, std::nullopt);
  if (info->kind != FileInfo::Kind::directory) return addNearest(files, dir, info->identity);
  folder(dir).names.add(baseName(path), identity);
}

void WatchList::addFile(const FileSystem& files, const std::string& path, std::optional<FileIdentity> identity) {
  addNearest(files, cleanPath(path), identity);
}

void WatchList::addPattern(const FileSystem& files, const std::string& pattern) {
  const std::string clean = cleanPath(pattern);
  // The part before the first element with pattern characters names one
  // folder; that element's matches appear in it.
  std::string base = "/";
  std::size_t start = 1;
  while (start < clean.size()) {
    const std::size_t slash = std::min(clean.find('/', start), clean.size());
    const std::string element = clean.substr(start, slash - start);
    const std::string rest = slash < clean.size() ? clean.substr(slash + 1) : "";
    if (!hasGlobMeta(element)) {
      base = joinPath(base, element);
      start = slash + 1;
      continue;
    }
    auto info = files.stat(base);
    if (!info) return addNearest(files, base, std::nullopt);
    if (info->kind != FileInfo::Kind::directory) return addNearest(files, base, info->identity);
    auto& patterns = folder(base).patterns;
    if (std::find(patterns.begin(), patterns.end(), element) == patterns.end()) patterns.push_back(element);
    if (rest.empty()) return;
    // A match in the middle of the path is a folder the rest is matched in.
    auto listed = files.list(base);
    if (!listed) return;
    for (const auto& name : *listed) {
      if (!globMatch(element, name)) continue;
      const std::string below = joinPath(base, name);
      if (auto sub = files.stat(below); sub && sub->kind == FileInfo::Kind::directory) {
        addPattern(files, joinPath(below, rest));
      }
    }
    return;
  }
  // Below a folder that matched, the rest may name one file.
  auto info = files.stat(clean);
  addNearest(files, clean, info ? std::optional(info->identity) : std::nullopt);
}

std::size_t WatchList::entries() const {
  std::size_t n = 0;
  for (const auto& f : folders_) n += f.names.size() + f.patterns.size();
  return n;
}

bool WatchList::changed(const FileSystem& files, std::size_t folder, std::string_view name) const {
  const WatchedFolder& f = folders_.at(folder);
  std::optional<FileIdentity> read;
  if (const auto* known = f.names.find(name)) {
    read = *known;
  } else if (std::none_of(f.patterns.begin(), f.patterns.end(),
                          [&](const std::string& pattern) { return globMatch(pattern, name); })) {
    return false;
  }
  auto now = files.stat(joinPath(f.path, name));
  if (!now) return read.has_value() || !(now.error().is(ENOENT) || now.error().is(ENOTDIR));
  return now->identity != read;
}

}  // namespace vodarurer::support
