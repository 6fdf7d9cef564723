#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "support/error.h"

// How zone management reads, writes and backs up the files it edits: never
// through a symbolic link, never half-written, and without taking away the
// name server's access to its own files and folders.
namespace vodarurer::dns::manage {

// Owner and permission bits a written file ends up with.
struct FilePerms {
  mode_t mode = 0640;
  bool setOwner = false;  // false: the writing process's user and group
  uid_t uid = 0;
  gid_t gid = 0;
};

// Refuses a path that is a symbolic link or anything but a regular file;
// a path where nothing exists is fine.
Status validateWriteDestination(const std::string& path);

// Makes sure the folder exists and is not a symbolic link. A missing folder
// is created owned by root with mode 0755; an existing one keeps its owner
// and mode, since the name server may need to write there (/var/named is
// root:named 0770 on some systems, /var/cache/bind bind's own).
Status ensureDirectory(const std::string& dir);

// The permissions of a new file in the folder that the name server, running
// under its own user, can still read: 0640 with the folder's group when the
// folder belongs to a group other than root, else 0644. Zone data is served
// to anyone who asks, so world-readable costs nothing.
Result<FilePerms> readableByServer(const std::string& dir);

// The text's lines: CRLF read as LF, a final empty piece dropped.
std::vector<std::string> splitLines(std::string_view text);

// The file's lines as splitLines gives them. Read errors pass unchanged, so
// a missing file can be told apart.
Result<std::vector<std::string>> readLines(const std::string& path);

// validateWriteDestination, ensureDirectory of the folder, then an atomic
// replacement. A file that exists keeps its owner and permission bits (the
// name server reads named.conf and zone files under its own user); a new
// one gets readableByServer of its folder.
Status atomicWrite(const std::string& path, std::string_view content);

// Creates a file that must not exist yet (never through a link) and gives
// it the permissions; a file left half-written is removed again.
Status createNewFile(const std::string& path, std::string_view content, const FilePerms& perms);

// Copies the file to "<path>.bak.<UTC yyyymmdd-hhmmss>" (mode 0640) and
// keeps the five newest such copies; gives the copy's path.
Result<std::string> backupFile(const std::string& path, std::chrono::system_clock::time_point now);

// A file as it was before an edit, to put back when a later step fails.
struct FileSnapshot {
  std::string path{};
  bool existed = false;
  std::string content{};
  FilePerms perms{};
};

// Reads the file's bytes, owner and mode. Read errors pass unchanged; see
// missingSnapshot for a file that may not exist yet.
Result<FileSnapshot> takeSnapshot(const std::string& path);
FileSnapshot missingSnapshot(const std::string& path);

// Puts the bytes, owner and mode back, or removes the file if it did not
// exist before.
Status restoreSnapshot(const FileSnapshot& snapshot);

}  // namespace vodarurer::dns::manage
