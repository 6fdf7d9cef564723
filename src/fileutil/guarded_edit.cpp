/*
 * Takes a snapshot of a file through its opened folder, then edits one or more such files as one
 * step: skip what was refused before, run the precondition, back up all, write all, check once,
 * and put back what was written if a write or the check fails. Control runs through the vector
 * form of applyChecked. The edit leaves the snapshots' saved content alone, so backup and rollback
 * both draw on it. The caller's record of refused contents carries over to the next edit.
 */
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
Status checkDestination(const support::FileSystem& files, const std::string& path, std::string_view subject) {
  const std::string named = subject.empty() ? "destination" : std::string(subject);
  // lstat looks at the link itself, so a link to a regular file is refused here instead of passing
  // as its target.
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

// Compares the whole text with the last one refused for the path: after A and then B are refused,
// A counts as new again.
bool RejectedContents::holds(const std::string& path, const std::string& content) const {
  auto it = contents_.find(path);
  return it != contents_.end() && it->second == content;
}

GuardedFile::GuardedFile(const support::System& system, std::string path)
    : files_(&system.files),
      wallClock_(&system.wallClock),
      path_(std::move(path)),
      name_(support::baseName(path_)) {}

Result<std::shared_ptr<const support::Folder>> GuardedFile::folder() const {
  // Only success is kept: a failed open leaves folder_ empty, so a later call finds a folder made
  // since the snapshot.
  if (!folder_) {
    auto opened = files_->openFolder(support::dirName(path_));
    if (!opened) return opened;
    folder_ = std::move(*opened);
  }
  return folder_;
}

Result<GuardedFile> GuardedFile::open(const support::System& system, const std::string& path,
                                      const support::FileAttributes& newFile, std::string_view subject) {
  GuardedFile file(system, support::cleanPath(path));
  if (auto safe = checkDestination(system.files, file.path_, subject); !safe) return std::unexpected(safe.error());
  auto folder = file.folder();
  if (!folder) {
    // A folder that is not there yet holds no file: a snapshot of nothing.
    if (!folder.error().is(ENOENT)) return std::unexpected(folder.error());
    // existed_ stays false, which tells restore to remove the file rather than write back the
    // empty content.
    file.attributes_ = newFile;
    return file;
  }
  // Looked at again through the open folder, since the entry may have changed after the check by
  // path.
  auto info = (*folder)->lstat(file.name_);
  if (!info) {
    if (!info.error().is(ENOENT)) return std::unexpected(info.error());
    file.attributes_ = newFile;
    return file;
  }
  if (info->kind != Kind::regular) return fail("refusing write to non-regular destination: " + file.path_);
  auto content = (*folder)->read(file.name_).text;
  if (!content) return std::unexpected(content.error());
  file.existed_ = true;
  file.content_ = std::move(*content);
  file.attributes_ = info->attributes;
  return file;
}

Result<std::string> GuardedFile::backUp(BackupNames names, const std::string& fallbackDir) const {
  auto in = folder();
  if (!in) return std::unexpected(in.error());
  // The stamp goes down to the second, so two backups within one second share a name and the later
  // replaces the earlier.
  const auto now = wallClock_->now();
  std::string backup, pattern;
  if (names == BackupNames::localStampLast) {
    backup = name_ + "." + support::formatLocal(std::chrono::system_clock::to_time_t(now), "%Y%m%d-%H%M%S") + ".bak";
    pattern = name_ + ".*.bak";
  } else {
    backup = name_ + ".bak." + support::formatUTC(now, "%Y%m%d-%H%M%S");
    pattern = name_ + ".bak.*";
  }
  auto write = [&](const support::Folder& into) -> Status {
    // Room first: a kill between the two steps never leaves more than five.
    MakeRoomForBackup(into, pattern, backup);
    // Readable by no one the file itself is not readable by.
    return into.replace(backup, content_, {.mode = attributes_.mode});
  };
  auto beside = write(**in);
  if (beside) return support::joinPath(support::dirName(path_), backup);
  // Only a read-only file system leads to the fallback folder; another error ends the backup, and
  // applyChecked then writes nothing.
  if (!beside.error().is(EROFS)) return std::unexpected(beside.error());
  if (auto made = files_->makeDirs(fallbackDir, 0700); !made) return std::unexpected(made.error());
  auto fallback = files_->openFolder(fallbackDir);
  if (!fallback) return std::unexpected(fallback.error());
  if (auto written = write(**fallback); !written) return std::unexpected(written.error());
  return support::joinPath(fallbackDir, backup);
}

Status GuardedFile::write(std::string_view content) const {
  auto in = folder();
  if (!in) return std::unexpected(in.error());
  return (*in)->replace(name_, content, attributes_);
}

Status GuardedFile::restore() const {
  auto in = folder();
  if (!in) return std::unexpected(in.error());
  if (existed_) return (*in)->replace(name_, content_, attributes_);
  // ENOENT means the file is already gone, which is the state wanted.
  if (auto removed = (*in)->remove(name_); !removed && !removed.error().is(ENOENT)) return removed;
  return {};
}

Status applyChecked(const GuardedFile& file, const std::string& updated, const CheckedEdit& edit) {
  return applyChecked(std::vector<FileUpdate>{{&file, updated}}, edit);
}

Status applyChecked(const std::vector<FileUpdate>& updates, const CheckedEdit& edit) {
  // all_of is true of an empty list, so without this return an empty edit with a record would be
  // reported as previously rejected.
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
  // All backups come before the first write; those already made stay when a later one fails.
  for (const auto& u : updates) {
    if (auto backup = u.file->backUp(edit.backups); !backup) return failWrap("backup failed", backup.error());
  }
  // Counts the files written and so marks where to stop the rollback: with three files and a
  // failure on the second it ends at 1, and only the first is put back.
  std::size_t written = 0;
  Status outcome;
  for (; written < updates.size(); written++) {
    if (outcome = updates[written].file->write(updates[written].updated); !outcome) break;
  }
  // Called without a test for being set, unlike `before`, so each caller must supply it.
  if (outcome) outcome = edit.check();
  if (outcome) {
    if (edit.rejected) {
      for (const auto& u : updates) edit.rejected->forget(u.file->path());
    }
    return {};
  }
  // A full count means the check failed, not a write. Only then is the content remembered, so a
  // temporary write error (a full disk, say) does not block the next try.
  const bool checkerRefused = written == updates.size();
  if (edit.rejected && checkerRefused) {
    for (const auto& u : updates) edit.rejected->remember(u.file->path(), u.updated);
  }
  // The loop goes on after a failed restore, to put back as many files as it can, and keeps the
  // first error.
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
