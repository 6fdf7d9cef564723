#include "fileutil/guarded_edit.h"

#include <cerrno>

#include <fmt/format.h>

#include "fileutil/prune_backups.h"
#include "support/files.h"
#include "support/textfmt.h"

namespace vodarurer::fileutil {

namespace {

using Kind = support::FileInfo::Kind;

// A path that does not exist is no refusal: there is nothing to be fooled by.
Status checkDestination(const support::FileSystem& files, const std::string& path, std::string_view subject) {
  const std::string named = subject.empty() ? "destination" : std::string(subject);
  if (auto info = files.lstat(path)) {
    if (info->kind == Kind::symlink) return fail("refusing write to symlink destination: " + path);
    if (info->kind != Kind::regular) return fail("refusing write to non-regular destination: " + path);
  } else if (!info.error().is(ENOENT)) {
    if (subject.empty()) return std::unexpected(info.error());
    return failWrap("stat " + named + " destination", info.error());
  }
  const std::string dir = support::dirName(path);
  if (auto info = files.lstat(dir)) {
    if (info->kind == Kind::symlink) return fail("refusing write through symlink directory: " + dir);
    if (info->kind != Kind::directory) return fail(named + " parent is not a directory: " + dir);
  } else if (!info.error().is(ENOENT)) {
    return failWrap(subject.empty() ? "stat destination directory" : "stat " + named + " directory", info.error());
  }
  return {};
}

}  // namespace

bool RejectedContents::holds(const std::string& path, const std::string& content) const {
  auto it = contents_.find(path);
  return it != contents_.end() && it->second == content;
}

Result<GuardedFile> GuardedFile::open(const support::System& system, const std::string& path,
                                      const support::FileAttributes& newFile, std::string_view subject) {
  GuardedFile file(system, support::cleanPath(path));
  if (auto safe = checkDestination(system.files, file.path_, subject); !safe) return std::unexpected(safe.error());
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
  if (edit.rejected && edit.rejected->holds(file.path(), updated)) {
    return fail(fmt::format("skipping update previously rejected by {} for {}",
                            edit.refusedBy.empty() ? edit.checker : edit.refusedBy, file.path()));
  }
  if (edit.before) {
    if (auto ready = edit.before(); !ready) return ready;
  }
  if (auto backup = file.backUp(edit.backups); !backup) return failWrap("backup failed", backup.error());
  if (auto written = file.write(updated); !written) return written;

  auto checked = edit.check();
  if (checked) {
    if (edit.rejected) edit.rejected->forget(file.path());
    return {};
  }
  if (edit.rejected) edit.rejected->remember(file.path(), updated);
  if (auto restored = file.restore(); !restored) {
    return fail(fmt::format("{} rejected update and rollback failed: {} (rollback: {})", edit.checker,
                            checked.error().message(), restored.error().message()));
  }
  return failWrap(edit.checker + " rejected update (rolled back)", checked.error());
}

}  // namespace vodarurer::fileutil
