#pragma once

#include <optional>
#include <string>

#include "support/error.h"
#include "support/file_system.h"

namespace vodarurer::support {

// Whether a program that a less sure source names (a panel's tool, a path
// from the environment) may be run as root: a regular file, not a symbolic
// link, owned by root and writable by no one else, so that nobody but root
// decides what it does. Errors: "refusing to execute <path>: path is a
// symlink", "... path is not a regular file", "... file is group/world-
// writable (mode 0775)", "... owner uid is 1 (expected 0)", "unable to
// inspect <path>: <reason>".
Status checkRootsProgram(const std::string& path, const FileSystem& files = systemFileSystem());

// What keeps the file of this status from being root's alone to change
// ("path is not a regular file", "file is group/world-writable (mode
// 0775)", "owner uid is 1 (expected 0)"); nothing when nothing does. For a
// program already running, judged on the file it runs from.
std::optional<std::string> rootsProgramFault(const FileInfo& info);

}  // namespace vodarurer::support
