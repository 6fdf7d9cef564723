/*
 * Records the state of the files a reading depended on, grouped by the folder that holds them, and
 * later tells whether any of it differs. addFile and addPattern turn paths into entries through
 * addNearest, which climbs until it finds a folder that exists. changed compares one name's
 * recorded state with the present one, and stillAsRead runs it over the recorded names and the
 * listings of folders with patterns. The first state recorded for a name wins, so the order of
 * adding matters.
 */
#include "support/watch_list.h"

#include <algorithm>
#include <cerrno>

#include "support/files.h"
#include "support/glob.h"

namespace vodarurer::support {

// Probes linearly from the name's hash. The mask works only because the table size is a power of
// two, and the loop ends because add keeps at least half the slots free; an empty table must not
// get here.
std::size_t WatchedNames::slotOf(std::string_view name) const {
  const std::size_t mask = index_.size() - 1;
  std::size_t slot = std::hash<std::string_view>{}(name) & mask;
  while (index_[slot] != 0 && this->name(index_[slot] - 1) != name) slot = (slot + 1) & mask;
  return slot;
}

void WatchedNames::add(std::string_view name, ReadName read) {
  // Doubles before the table would pass half full: the ninth name needs 2 * 9 = 18 > 16, so 32
  // slots are made. The names are then placed again, since the mask decides their slots.
  if (2 * (names_.size() + 1) > index_.size()) {
    index_.assign(std::max<std::size_t>(16, 2 * index_.size()), 0);
    for (std::size_t i = 0; i < names_.size(); i++) index_[slotOf(this->name(i))] = std::uint32_t(i + 1);
  }
  const std::size_t slot = slotOf(name);
  if (index_[slot] != 0) return;
  // The offset must be taken before the text is appended. Appending may move text_, so views from
  // name() do not outlast an add.
  names_.push_back({std::uint32_t(text_.size()), std::uint32_t(name.size()), std::move(read)});
  text_.append(name);
  index_[slot] = std::uint32_t(names_.size());
}

const ReadName* WatchedNames::find(std::string_view name) const {
  if (index_.empty()) return nullptr;
  const std::size_t slot = slotOf(name);
  return index_[slot] == 0 ? nullptr : &names_[index_[slot] - 1].read;
}

// The reference lasts only until another folder is added, since folders_ may reallocate; index_
// therefore keeps positions.
WatchedFolder& WatchList::folder(const std::string& path) {
  auto [it, added] = index_.emplace(path, folders_.size());
  if (added) folders_.push_back({.path = path, .names = {}, .patterns = {}});
  return folders_[it->second];
}

std::optional<std::uint64_t> contentDigest(std::string_view content) {
  if (content.size() > kDigestMostBytes) return std::nullopt;
  // std::hash promises equal results only within one run of the program, so a digest must not be
  // kept beyond it.
  return std::hash<std::string_view>{}(content);
}

void WatchList::addNearest(const FileSystem& files, const std::string& path, ReadName read) {
  if (path == "/") return;
  const std::string dir = dirName(path);
  // A folder of one zone file each holds thousands: it is asked about once.
  if (auto known = index_.find(dir); known != index_.end()) {
    folders_[known->second].names.add(baseName(path), std::move(read));
    return;
  }
  auto info = files.stat(dir);
  // The missing folder becomes the entry and the caller's state is dropped: for /a/b/c with only
  // /a present, b is recorded in /a as absent.
  if (!info) return addNearest(files, dir, {std::nullopt});
  if (info->kind != FileInfo::Kind::directory) return addNearest(files, dir, {info->identity});
  folder(dir).names.add(baseName(path), std::move(read));
}

void WatchList::addFile(const FileSystem& files, const std::string& path, std::optional<FileIdentity> identity,
                        std::optional<std::uint64_t> digest) {
  addNearest(files, cleanPath(path), {identity, identity ? digest : std::nullopt});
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
    if (!info) return addNearest(files, base, {std::nullopt});
    if (info->kind != FileInfo::Kind::directory) return addNearest(files, base, {info->identity});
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
  // No digest is given, so a later difference in identity alone counts as a change.
  addNearest(files, clean, {info ? std::optional(info->identity) : std::nullopt});
}

std::optional<std::size_t> WatchList::folderIndex(const std::string& path) const {
  auto it = index_.find(path);
  if (it == index_.end()) return std::nullopt;
  return it->second;
}

std::size_t WatchList::entries() const {
  std::size_t n = 0;
  for (const auto& f : folders_) n += f.names.size() + f.patterns.size();
  return n;
}

bool WatchList::changed(const FileSystem& files, std::size_t folder, std::string_view name) const {
  const WatchedFolder& f = folders_.at(folder);
  const ReadName* read = f.names.find(name);
  if (!read && std::none_of(f.patterns.begin(), f.patterns.end(),
                            [&](const std::string& pattern) { return globMatch(pattern, name); })) {
    return false;
  }
  const std::string path = joinPath(f.path, name);
  auto now = files.stat(path);
  const bool wasThere = read && read->identity;
  // A name that was absent and still is counts as unchanged; an error other than these two leaves
  // that unknown, so it counts as a change.
  if (!now) return wasThere || !(now.error().is(ENOENT) || now.error().is(ENOTDIR));
  if (!wasThere) return true;
  if (now->identity == *read->identity) return false;
  // Touched, or written again with what it held: the same bytes.
  if (!read->digest || now->kind != FileInfo::Kind::regular || now->identity.size != read->identity->size) return true;
  const FileRead again = files.read(path);
  // A failed read counts as a change, and so does content too large for a digest, because an empty
  // optional never equals a value.
  return !again.text || contentDigest(*again.text) != *read->digest;
}

bool WatchList::stillAsRead(const FileSystem& files) const {
  for (std::size_t i = 0; i < folders_.size(); i++) {
    const WatchedFolder& f = folders_[i];
    for (const auto& [name, _] : f.names) {
      if (changed(files, i, name)) return false;
    }
    // Without patterns an unrecorded name cannot matter, so the listing is spared.
    if (f.patterns.empty()) continue;
    auto listed = files.list(f.path);
    if (!listed) return false;
    for (const auto& name : *listed) {
      if (!f.names.find(name) && changed(files, i, name)) return false;
    }
  }
  return true;
}

std::optional<std::chrono::system_clock::time_point> WatchList::newestWrite(
    std::chrono::system_clock::time_point notAfter) const {
  const std::int64_t latest =
      std::chrono::duration_cast<std::chrono::nanoseconds>(notAfter.time_since_epoch()).count();
  std::optional<std::int64_t> newest;
  for (const auto& f : folders_) {
    for (const auto& [_, read] : f.names) {
      // A time equal to the limit still counts: with 100, 200 and 300 and a limit of 200, the
      // newest is 200.
      if (!read.identity || read.identity->modifiedNs > latest) continue;
      if (!newest || read.identity->modifiedNs > *newest) newest = read.identity->modifiedNs;
    }
  }
  if (!newest) return std::nullopt;
  return std::chrono::system_clock::time_point(
      std::chrono::duration_cast<std::chrono::system_clock::duration>(std::chrono::nanoseconds(*newest)));
}

}  // namespace vodarurer::support
