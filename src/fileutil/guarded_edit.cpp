#include "fileutil/guarded_edit.h"

#include <algorithm>
#include <cerrno>

#include <fmt/format.h>

#include "fileutil/prune_backups.h"
#include "support/files.h"
#include "support/textfmt.h"

namespace vodarurer::fileutil {

namespace {

using Kind = support::FileInfo::Kind;

// A path that does not exist is no refusal: there is nothing to be fooled by.
Status checkDestination(const support::FileSystem& files, const std::string& path) {
  if (auto info = files.lstat(path)) {
    if (info->kind == Kind::symlink) return fail("refusing write to symlink destination: " + path);
    if (info->kind != Kind::regular) return fail("refusing write to non-regular destination: " + path);
  } else if (!info.error().is(ENOENT)) {
    return failWrap("stat destination", info.error());
  }
  const std::string dir = support::dirName(path);
  if (auto info = files.lstat(dir)) {
    if (info->kind == Kind::symlink) return fail("refusing write through symlink directory: " + dir);
    if (info->kind != Kind::directory) return fail("destination parent is not a directory: " + dir);
  } else if (!info.error().is(ENOENT)) {
    return failWrap("stat destination directory", info.error());
  }
  return {};
}

}  // namespace

bool RejectedContents::holds(const std::string& path, const std::string& content) const {
  auto it = contents_.find(path);
  return it != contents_.end() && it->second == content;
}

Result<GuardedFile> GuardedFile::open(const support::System& system, const std::string& path,
                                      const support::FileAttributes& newFile) {
  GuardedFile file(system, support::cleanPath(path));
  if (auto safe = checkDestination(system.files, file.path_); !safe) return std::unexpected(safe.error());
  auto info = system.files.lstat(file.path_);
  if (!info) {
    if (!info.error().is(ENOENT)) return std::unexpected(info.error());
    file.attributes_ = newFile;
    return file;
  }
  auto content = system.files.readText(file.path_);
  if (!content) return std::unexpected(content.error());
  file.existed_ = true;
  file.content_ = std::move(*content);
  file.attributes_ = info->attributes;
  return file;
}

Result<std::string> GuardedFile::backUp(BackupNames names) const {
  const auto now = wallClock_->now();
  std::string backup, pattern;
  if (names == BackupNames::localStampLast) {
    backup = path_ + "." + support::formatLocal(std::chrono::system_clock::to_time_t(now), "%Y%m%d-%H%M%S") + ".bak";
    pattern = path_ + ".*.bak";
  } else {
    backup = path_ + ".bak." + support::formatUTC(now, "%Y%m%d-%H%M%S");
    pattern = path_ + ".bak.*";
  }
  // Room first: a kill between the two steps never leaves more than five.
  MakeRoomForBackup(*files_, pattern, backup);
  // Readable by no one the file itself is not readable by.
  if (auto written = files_->replace(backup, content_, {.mode = attributes_.mode}); !written) {
    return std::unexpected(written.error());
  }
  return backup;
}

Status GuardedFile::write(std::string_view content) const { return files_->replace(path_, content, attributes_); }

Status GuardedFile::restore() const {
  if (existed_) return files_->replace(path_, content_, attributes_);
  if (auto removed = files_->remove(path_); !removed && !removed.error().is(ENOENT)) return removed;
  return {};
}

Status applyChecked(const GuardedFile& file, const std::string& updated, const CheckedEdit& edit) {
  return applyChecked(std::vector<FileUpdate>{{&file, updated}}, edit);
}

Status applyChecked(const std::vector<FileUpdate>& updates, const CheckedEdit& edit) {
  if (updates.empty()) return {};
  const bool refusedBefore = edit.rejected && std::all_of(updates.begin(), updates.end(), [&](const FileUpdate& u) {
                               return edit.rejected->holds(u.file->path(), u.updated);
                             });
  if (refusedBefore) {
    return fail(fmt::format("skipping update previously rejected by {} for {}",
                            edit.refusedBy.empty() ? edit.checker : edit.refusedBy, updates.front().file->path()));
  }
  if (edit.before) {
    if (auto ready = edit.before(); !ready) return ready;
  }
  for (const auto& u : updates) {
    if (auto backup = u.file->backUp(edit.backups); !backup) return failWrap("backup failed", backup.error());
  }
  std::size_t written = 0;
  Status outcome;
  for (; written < updates.size(); written++) {
    if (outcome = updates[written].file->write(updates[written].updated); !outcome) break;
  }
  if (outcome) outcome = edit.check();
  if (outcome) {
    if (edit.rejected) {
      for (const auto& u : updates) edit.rejected->forget(u.file->path());
    }
    return {};
  }
  const bool checkerRefused = written == updates.size();
  if (edit.rejected && checkerRefused) {
    for (const auto& u : updates) edit.rejected->remember(u.file->path(), u.updated);
  }
  Status restored;
  for (std::size_t i = 0; i < written; i++) {
    if (auto back = updates[i].file->restore(); !back && restored) restored = back;
  }
  if (!checkerRefused && restored) return outcome;  // a write failed: the files are as they were
  if (!restored) {
    return fail(fmt::format("{} rejected update and rollback failed: {} (rollback: {})", edit.checker,
                            outcome.error().message(), restored.error().message()));
  }
  return failWrap(edit.checker + " rejected update (rolled back)", outcome.error());
}

}  // namespace vodarurer::fileutil
