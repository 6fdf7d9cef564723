#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "support/error.h"
#include "support/system.h"

// The one way the program changes a root-owned file that another program
// trusts (named.conf, pdns.conf, the managed include, a zone file): take a
// snapshot, back it up, write the new content with the file's owner and mode
// already on it when it takes the name, check it, and put the snapshot back
// when the check refuses it, remembering what was refused.
namespace vodarurer::fileutil {

// How an edited file's backups are named. The names stay as they have
// always been: operators and their tools look for them.
enum class BackupNames {
  localStampLast,  // <file>.<local yyyymmdd-hhmmss>.bak: the DNS server's configuration
  utcStampLast,    // <file>.bak.<UTC yyyymmdd-hhmmss>: zone management
};

// The contents a checker refused, per file, so that the same edit is not
// written (and the server disturbed) again on every pass. Any change of the
// file or of what is asked makes a new content, which is tried.
class RejectedContents {
 public:
  bool holds(const std::string& path, const std::string& content) const;
  void remember(const std::string& path, const std::string& content) { contents_[path] = content; }
  void forget(const std::string& path) { contents_.erase(path); }

 private:
  std::map<std::string, std::string> contents_;
};

// Where backups go when the file's own folder cannot take them; the unit
// gives the daemon this folder (StateDirectory=vodarurer).
inline constexpr const char* kBackupFallbackDir = "/var/lib/vodarurer/backups";

// A file as it was before an edit, and the way back to it. Its folder is
// opened once, when the snapshot is taken, and every later step (backup,
// write, restore, a copy beside it) is made in that folder: a folder above
// it renamed meanwhile, or a link put in its place, leads no step elsewhere,
// and the first write after such a move is refused (file_system.h).
class GuardedFile {
 public:
  // Refuses a path that is a symbolic link or not a regular file, or whose
  // folder is a link or no folder ("refusing write to symlink destination:
  // <path>" ...). A file that does not exist yet is a snapshot of nothing,
  // to be given `newFile` when it is written. The subject, when given, is
  // what the file is to the operator ("named.conf", "pdns.conf"), named when
  // its folder or the file cannot be looked at ("stat named.conf directory:
  // %w", "named.conf parent is not a directory: %s"); without one, a failure
  // to look at the file is given as it is.
  static Result<GuardedFile> open(const support::System& system, const std::string& path,
                                  const support::FileAttributes& newFile = {}, std::string_view subject = {});

  // The folder the file is in; opened now only when it did not exist yet
  // when the snapshot was taken.
  Result<std::shared_ptr<const support::Folder>> folder() const;

  const std::string& path() const { return path_; }
  bool existed() const { return existed_; }
  const std::string& content() const { return content_; }
  const support::FileAttributes& attributes() const { return attributes_; }

  // A copy of the content as it was, with the file's mode, beside it; at
  // most five such copies are kept. A file whose folder is read-only to
  // this process (under the service manager's sandbox, /etc/named.conf in
  // /etc) is backed up in the fallback folder under its own name instead.
  // Gives the copy's path.
  Result<std::string> backUp(BackupNames names, const std::string& fallbackDir = kBackupFallbackDir) const;
  // The new content, with the file's owner and mode set before it takes
  // the name: a failure leaves the old file in place, whole.
  Status write(std::string_view content) const;
  // The content, owner and mode back as they were, or the file gone when
  // there was none.
  Status restore() const;

 private:
  GuardedFile(const support::System& system, std::string path);

  const support::FileSystem* files_;
  const support::WallClock* wallClock_;
  std::string path_;
  std::string name_;  // in the folder
  mutable std::shared_ptr<const support::Folder> folder_;
  bool existed_ = false;
  std::string content_;
  support::FileAttributes attributes_;
};

// What a checked edit of one file needs besides the file and its new text.
struct CheckedEdit {
  std::string checker;  // named in the messages: "named-checkconf", "pdns_server --config=check"
  // Who refused a remembered content, when others than the checker may
  // ("PowerDNS", which may also fail to start on it); the checker when empty.
  std::string refusedBy{};
  std::function<Status()> check;  // judges the configuration with the new content in place
  // Runs before anything is written; an error stops the edit as it is.
  std::function<Status()> before{};
  RejectedContents* rejected = nullptr;
  BackupNames backups = BackupNames::localStampLast;
};

// The new content for the file, backed up, written, checked and rolled back
// when refused. Errors: "skipping update previously rejected by <refusedBy>
// for <path>" (nothing done), the precondition's own, "backup failed: %w"
// (nothing written), the write's own (the old file in place), "<checker>
// rejected update (rolled back): %w", "<checker> rejected update and
// rollback failed: %v (rollback: %v)".
Status applyChecked(const GuardedFile& file, const std::string& updated, const CheckedEdit& edit);

// One edit of several files that the checker judges together (a named.conf
// and the files it includes): each backed up and written, the check run
// once, and every file put back when it refuses. Remembered as refused, and
// skipped, only as a whole: when every file's content was refused before.
struct FileUpdate {
  const GuardedFile* file;
  std::string updated;
};
Status applyChecked(const std::vector<FileUpdate>& updates, const CheckedEdit& edit);

}  // namespace vodarurer::fileutil
