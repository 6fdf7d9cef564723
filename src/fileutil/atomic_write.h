#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <string_view>

#include "support/error.h"
#include "support/file_system.h"

// The few helpers through which the program rewrites files that other
// software trusts: a half-written file is never seen under the destination's
// name, a symbolic link planted at a path is never followed, and owner and
// mode come out exactly as requested.
namespace vodarurer::fileutil {

// Given the path of the fully written temporary file; an error keeps the
// destination as it was.
using WriteCheck = std::function<Status(const std::string& tempPath)>;

// Replaces the destination atomically through a temporary file in the same
// directory (mode applied exactly, owner when setOwner, fsync, optional
// check, rename). A destination that is a symbolic link is refused. A kill
// at any moment leaves the old or the new content under the destination's
// name, and at worst a temporary file that RemoveStaleTemps takes away.
// An existing file in a folder that is read-only to this process, itself
// writable (mounted so by the service manager), is rewritten in place
// instead, without the check: the only way it can change at all.
Status AtomicWriteWith(const std::string& path, std::string_view content, mode_t mode, bool setOwner,
                       uid_t uid, gid_t gid, const WriteCheck& check = nullptr);

Status AtomicWrite(const std::string& path, std::string_view content, mode_t mode);

// Removes the temporary files that processes which no longer run left in
// the directory when they were killed in the middle of a write. Every write
// does it first; the editors of the DNS server's configuration do it on
// every pass, so that a restart after a crash cleans up without an edit.
void RemoveStaleTemps(const std::string& dir);

// Makes sure the directory exists (with parents), is not a symbolic link and
// has the given owner and mode.
Status EnforceDirOwnerMode(const std::string& dir, uid_t uid, gid_t gid, mode_t mode);

// Applies owner and/or permission bits to an existing regular file through a
// descriptor opened without following links.
Status ChownChmodNoFollow(const std::string& path, bool setOwner, uid_t uid, gid_t gid, bool setMode,
                          mode_t mode);

}  // namespace vodarurer::fileutil
