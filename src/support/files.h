#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <string>

#include "support/error.h"

namespace vodarurer::support {

// Whether a status query on the path succeeds (following links).
bool pathExists(const std::string& path);

// Lexical clean-up of a path: "." elements removed, ".." resolved, repeated
// and trailing slashes dropped; an empty path becomes ".".
std::string cleanPath(std::string_view path);

// The directory part of a path, cleaned ("." when there is none).
std::string dirName(std::string_view path);

// The last element of a path.
std::string baseName(std::string_view path);

// Joins two path parts with one slash and cleans the result.
std::string joinPath(std::string_view a, std::string_view b);

// A path as a program working in `directory` opens it: an absolute one as
// written, a relative one below the directory. Not cleaned: ".." stays for
// the file system to follow.
std::string pathFrom(std::string_view directory, std::string_view path);

// The path made absolute against the working directory, then cleaned.
Result<std::string> absolutePath(std::string_view path);

// All symbolic links resolved (realpath); an error when that is impossible.
Result<std::string> resolveSymlinks(const std::string& path);

// The cleaned path with its links resolved, or the cleaned path when that fails.
std::string resolvedOrClean(std::string_view path);

}  // namespace vodarurer::support
