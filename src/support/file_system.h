#pragma once

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/error.h"

// The file system as the program reads and changes it. Code that touches
// files is handed one (through support::System); the real one is the
// machine's, with fileutil's safe writes behind it; tests hand in one that
// holds its files in memory, fails on purpose, or sees a folder as its root.
namespace vodarurer::support {

// The most of one file the program reads: configuration and zone files
// (named.conf and its includes, zone files, pdns.conf, the panels' owner
// files) are far smaller. A larger file, or one that is not a regular file
// (a FIFO, a device), is not read but reported unreadable, so that no file
// a less trusted user puts in the way can hold a reading or use up the
// memory.
inline constexpr std::size_t kMaxFileBytes = std::size_t(256) << 20;

// Which file a path leads to and, as far as its status tells, what it
// holds: a file put in its place (a rename) has another identity, and so
// has one written to with another size or modification time. A folder's
// identity is only which folder it is: what it holds changes it not.
struct FileIdentity {
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  std::int64_t modifiedNs = 0;

  bool operator==(const FileIdentity&) const = default;
};

// How reading one file ended.
struct FileRead {
  bool opened = false;       // false: the file could not be opened at all
  Result<std::string> text;  // the content, or why it could not be opened or read
  // The file opened, taken before it was read: a write after that gives
  // another identity, unless it keeps size and time.
  std::optional<FileIdentity> identity{};
  // The path's last element is a symbolic link: what was read is the file
  // it leads to.
  bool viaLink = false;
};

// Owner and permission bits, as a file has them or is to be given them.
struct FileAttributes {
  mode_t mode = 0644;      // the nine permission bits (and set-id and sticky bits)
  bool haveOwner = false;  // false: whoever writes the file owns it
  uid_t uid = 0;
  gid_t gid = 0;
};

struct FileInfo {
  enum class Kind { regular, directory, symlink, fifo, socket, blockDevice, charDevice, other };
  Kind kind = Kind::other;
  FileAttributes attributes;  // always with its owner
  FileIdentity identity{};
};

// How reading a file that must be regular and small ended. It is judged by
// the status of the very file opened, so that what was read is what was
// judged.
struct CheckedRead {
  // The status of the file opened (links followed), or why it could not be
  // opened or given its status ("open <path>: <reason>" ...).
  Result<FileInfo> info;
  // The content, read only when the file is regular and no larger than
  // asked; at most the size its status gave.
  std::optional<Result<std::string>> text{};
};

// What to change of an existing file's owner and permission bits; what is
// left unset stays as it is.
struct AttributeChange {
  std::optional<std::pair<uid_t, gid_t>> owner{};
  std::optional<mode_t> mode{};  // the nine permission bits
};

// A folder opened once, for the steps of one change: each step works
// relative to it, so that a folder above it renamed, or a link put in its
// place, after it was opened cannot send a later step anywhere else. Names
// are the names of its entries, never paths.
class Folder {
 public:
  virtual ~Folder() = default;

  // The path it was opened by, cleaned.
  virtual const std::string& path() const = 0;
  // As the file system's own, for an entry; a link there is not followed.
  virtual FileRead read(const std::string& name) const = 0;
  virtual Result<FileInfo> lstat(const std::string& name) const = 0;
  // The names in it, "." and ".." left out, in no particular order.
  virtual Result<std::vector<std::string>> list() const = 0;
  // As the file system's replace and rename, in this folder. Refused with
  // nothing written once its path no longer leads to it: "refusing to
  // write <path>: its folder was moved or replaced while it was being
  // changed".
  virtual Status replace(const std::string& name, std::string_view content, const FileAttributes& attributes) const = 0;
  virtual Status rename(const std::string& from, const std::string& to) const = 0;
  virtual Status remove(const std::string& name) const = 0;
  virtual void removeStaleTemps() const = 0;

  // The path of an entry.
  std::string pathOf(const std::string& name) const { return path() == "/" ? "/" + name : path() + "/" + name; }
};

class FileSystem {
 public:
  virtual ~FileSystem() = default;

  // The whole file, its status asked once, of the file opened, when it is a
  // regular file of at most kMaxFileBytes, judged on the file opened
  // (opened without waiting: a FIFO put in its place does not hold the
  // open). Errors read "open <path>: <reason>" or "read <path>: <reason>"
  // ("read <path>: not a regular file (a FIFO)", "read <path>: file too
  // large") and keep the system's error number; a directory opens but does
  // not read.
  virtual FileRead read(const std::string& path) const = 0;
  // The status of what the path names, following links (stat) or not
  // (lstat). Errors keep the system's error number.
  virtual Result<FileInfo> stat(const std::string& path) const = 0;
  virtual Result<FileInfo> lstat(const std::string& path) const = 0;
  // The existing paths matching a shell file-name pattern, in byte order;
  // nothing when the pattern is malformed.
  virtual std::optional<std::vector<std::string>> glob(const std::string& pattern) const = 0;
  // The path cleaned and with its symbolic links resolved, or only cleaned
  // when they cannot be resolved.
  virtual std::string resolve(const std::string& path) const = 0;
  // The names in a folder, "." and ".." left out, in no particular order.
  virtual Result<std::vector<std::string>> list(const std::string& dir) const = 0;
  // Opens the file without waiting (a FIFO put in its place does not hold
  // the open) and reads it only when it is a regular file of at most
  // maxBytes: for files that hold a secret, judged before they are used.
  virtual CheckedRead readRegular(const std::string& path, std::size_t maxBytes) const = 0;

  // Gives the path its new content at once: whoever reads it sees the old
  // content or the new, whole, and already with the attributes asked for (a
  // temporary file in the same folder, written, synced and given its owner
  // and mode, then renamed over the path). A path that is a symbolic link
  // is refused. What writers that were killed in the middle of a
  // replacement left in the folder is taken away first.
  virtual Status replace(const std::string& path, std::string_view content, const FileAttributes& attributes) const = 0;
  // Takes away what replacements cut short by a kill left in the folder, as
  // replace does before it writes: for a pass that may find nothing to
  // write, so that a restart after a crash cleans up without an edit.
  virtual void removeStaleTemps(const std::string& dir) const = 0;
  virtual Status rename(const std::string& from, const std::string& to) const = 0;
  // Removes a file (not a folder).
  virtual Status remove(const std::string& path) const = 0;
  // Creates the folder and its missing parents with the mode (less the
  // umask); an existing folder is fine, anything else in the way is not
  // ("mkdir <path>: not a directory").
  virtual Status makeDirs(const std::string& path, mode_t mode) const = 0;
  // Gives an existing regular file its new owner or mode through the file
  // itself, never through a link. Errors: "open <path>: <reason>",
  // "refusing non-regular file: <path>", "chown <path>: <reason>", "chmod
  // <path>: <reason>".
  virtual Status changeAttributes(const std::string& path, const AttributeChange& change) const = 0;
  // The folder at the path, opened for the steps of one change. On the
  // machine each folder on the way is opened in turn, and a symbolic link
  // is followed only where no one but root could have put it: "refusing to
  // follow symbolic link <path>: others than root can write <folder>".
  virtual Result<std::shared_ptr<const Folder>> openFolder(const std::string& path) const = 0;

  // Whether a status query on the path succeeds (following links).
  bool exists(const std::string& path) const { return stat(path).has_value(); }
  // The content, or why it could not be had.
  Result<std::string> readText(const std::string& path) const { return read(path).text; }
};

// A file system that hands every call on to another, as LevelDB's
// EnvWrapper does: one that changes a single thing derives from it and
// overrides only that. One that must see every call (RootedFileSystem,
// which moves every path into its root) derives from FileSystem itself, so
// that a call added later cannot slip past it.
class FileSystemWrapper : public FileSystem {
 public:
  explicit FileSystemWrapper(const FileSystem& target) : target_(target) {}

  const FileSystem& target() const { return target_; }

  FileRead read(const std::string& path) const override { return target_.read(path); }
  Result<FileInfo> stat(const std::string& path) const override { return target_.stat(path); }
  Result<FileInfo> lstat(const std::string& path) const override { return target_.lstat(path); }
  std::optional<std::vector<std::string>> glob(const std::string& pattern) const override {
    return target_.glob(pattern);
  }
  std::string resolve(const std::string& path) const override { return target_.resolve(path); }
  Result<std::vector<std::string>> list(const std::string& dir) const override { return target_.list(dir); }
  CheckedRead readRegular(const std::string& path, std::size_t maxBytes) const override {
    return target_.readRegular(path, maxBytes);
  }
  Status replace(const std::string& path, std::string_view content, const FileAttributes& attributes) const override {
    return target_.replace(path, content, attributes);
  }
  void removeStaleTemps(const std::string& dir) const override { target_.removeStaleTemps(dir); }
  Status rename(const std::string& from, const std::string& to) const override { return target_.rename(from, to); }
  Status remove(const std::string& path) const override { return target_.remove(path); }
  Status makeDirs(const std::string& path, mode_t mode) const override { return target_.makeDirs(path, mode); }
  Status changeAttributes(const std::string& path, const AttributeChange& change) const override {
    return target_.changeAttributes(path, change);
  }
  // Through this file system's own calls, so that what a wrapper changes
  // reaches the steps made in a folder too.
  Result<std::shared_ptr<const Folder>> openFolder(const std::string& path) const override;

 private:
  const FileSystem& target_;
};

// A folder that reaches its entries by their paths through the file system
// (a file system in memory, or one that wraps another): for file systems
// whose paths no one else can move.
std::shared_ptr<const Folder> pathFolder(const FileSystem& files, const std::string& path);

// The machine's file system; lives for the whole process.
const FileSystem& systemFileSystem();

}  // namespace vodarurer::support
