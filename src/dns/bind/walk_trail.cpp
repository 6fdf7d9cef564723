/*
 * Keeps a compact record of what a configuration walk read, and judges from file status alone
 * whether another walk would read the same. Files::add packs each path into a block, and
 * Files::operator[] rebuilds a File from views on demand for the loops below. trailHolds calls
 * trailSettled first, since its own comparison and patternsHold both dereference identities that
 * only a settled trail is sure to have. trailDigest stands apart and folds the whole record,
 * unopened files included, into one number.
 */
#include "dns/bind/walk_trail.h"

#include <algorithm>
#include <cstring>
#include <unordered_set>

namespace vodarurer::dns::bind {

namespace {

// Device and inode together tell a file whatever path leads to it; an inode number alone is unique
// only within one device.
struct FileKey {
  dev_t device;
  ino_t inode;
  bool operator==(const FileKey&) const = default;
};
struct FileKeyHash {
  std::size_t operator()(const FileKey& k) const noexcept {
    return std::size_t(std::uint64_t(k.inode) * 0x9e3779b97f4a7c15u ^ std::uint64_t(k.device));
  }
};

}  // namespace

WalkTrail::Files::Record WalkTrail::Files::kept(std::string_view path) {
  // used_ starts at kBlock, so the first non-empty path opens the first block. With 65,500 of
  // 65,536 bytes used, a 40-byte path does not fit in the 36 left and goes to offset 0 of a new
  // block.
  if (path.size() > kBlock - used_) {
    // A path longer than a block fills a block of its own.
    blocks_.push_back(std::make_unique<char[]>(std::max(kBlock, path.size())));
    used_ = 0;
  }
  Record r{.block = std::uint32_t(blocks_.size() - 1), .offset = std::uint32_t(used_),
           .length = std::uint32_t(path.size())};
  if (!path.empty()) std::memcpy(blocks_.back().get() + used_, path.data(), path.size());
  // Capped at kBlock: after a longer path, kBlock - used_ would otherwise wrap, and the next path
  // would be written past the end of its block.
  used_ = std::min(kBlock, used_ + path.size());
  return r;
}

void WalkTrail::Files::add(std::string_view path, std::string_view target,
                           std::optional<support::FileIdentity> identity, std::optional<std::uint64_t> digest) {
  Record r = kept(path);
  r.opened = identity.has_value();
  if (identity) r.identity = *identity;
  r.digested = digest.has_value();
  if (digest) r.digest = *digest;
  r.linked = !target.empty();
  // records_.size() is the index this record is about to get, so the target goes in before the
  // push, and targets_ stays sorted for the search in operator[].
  if (r.linked) targets_.emplace_back(records_.size(), target);
  records_.push_back(r);
}

WalkTrail::File WalkTrail::Files::operator[](std::size_t i) const {
  const Record& r = records_[i];
  File file{.path = text(r), .target = {}, .identity = std::nullopt};
  if (r.opened) file.identity = r.identity;
  if (r.digested) file.digest = r.digest;
  if (r.linked) {
    const auto t = std::lower_bound(targets_.begin(), targets_.end(), i,
                                    [](const auto& target, std::size_t n) { return target.first < n; });
    file.target = t->second;
  }
  return file;
}

bool trailSettled(const WalkTrail& trail, std::chrono::system_clock::time_point walkStart) {
  const std::int64_t settledBefore =
      std::chrono::duration_cast<std::chrono::nanoseconds>((walkStart - std::chrono::seconds(1)).time_since_epoch())
          .count();
  for (const auto& file : trail.files) {
    if (!file.identity || file.identity->modifiedNs >= settledBefore) return false;
  }
  return true;
}

namespace {

// Whether every pattern matches nothing but files the trail read.
bool patternsHold(const WalkTrail& trail, const support::FileSystem& files) {
  std::unordered_set<std::string_view> readPaths;
  std::unordered_set<FileKey, FileKeyHash> readFiles;
  readPaths.reserve(trail.files.size());
  readFiles.reserve(trail.files.size());
  for (const auto& file : trail.files) {
    readPaths.insert(file.path);
    // Needs the identity to be set, which trailSettled has checked before trailHolds comes here.
    readFiles.insert({file.identity->device, file.identity->inode});
  }
  for (const auto& pattern : trail.patterns) {
    const auto matches = files.glob(pattern);
    if (!matches) return false;
    for (const auto& match : *matches) {
      if (readPaths.contains(match)) continue;
      // Read by another path (a link to it, say), or not read at all.
      const auto info = files.stat(match);
      if (!info || !readFiles.contains({info->identity.device, info->identity.inode})) return false;
    }
  }
  return true;
}

std::uint64_t mixed(std::uint64_t digest, std::uint64_t value) {
  return (digest ^ value) * 0x100000001b3u + (digest >> 29);
}

std::uint64_t mixed(std::uint64_t digest, std::string_view text) {
  // std::hash promises equal results only within one run of a program, so digests are not to be
  // compared across runs.
  return mixed(mixed(digest, text.size()), std::hash<std::string_view>{}(text));
}

}  // namespace

bool trailHolds(const WalkTrail& trail, std::chrono::system_clock::time_point walkStart,
                const support::FileSystem& files) {
  if (!trailSettled(trail, walkStart)) return false;
  // One path buffer for the whole walk: a configuration of one file per
  // zone is a hundred thousand looks.
  std::string path;
  for (const auto& file : trail.files) {
    path.assign(file.path);
    const auto now = files.stat(path);
    if (!now || now->identity != *file.identity) return false;
  }
  for (const auto& missing : trail.missing) {
    if (files.exists(missing)) return false;
  }
  return trail.patterns.empty() || patternsHold(trail, files);
}

std::uint64_t trailDigest(const WalkTrail& trail) {
  std::uint64_t digest = 0xcbf29ce484222325u;
  digest = mixed(digest, trail.files.size());
  for (const auto& file : trail.files) {
    digest = mixed(mixed(digest, file.path), file.target);
    digest = mixed(digest, file.identity.has_value());
    if (file.identity) {
      digest = mixed(mixed(digest, std::uint64_t(file.identity->device)), std::uint64_t(file.identity->inode));
      digest = mixed(mixed(digest, std::uint64_t(file.identity->size)), std::uint64_t(file.identity->modifiedNs));
    }
    // Presence goes in before the value: a missing digest mixes 0 and 0, a digest of zero mixes 1
    // and 0.
    digest = mixed(mixed(digest, file.digest.has_value()), file.digest.value_or(0));
  }
  for (const auto* list : {&trail.patterns, &trail.missing}) {
    // The count marks where a list begins, so a path that moves from patterns to missing changes
    // what is mixed in.
    digest = mixed(digest, list->size());
    for (const auto& path : *list) digest = mixed(digest, path);
  }
  return digest;
}

}  // namespace vodarurer::dns::bind
