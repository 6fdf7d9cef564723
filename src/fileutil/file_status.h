#pragma once

#include <dirent.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "support/file_system.h"

// What the machine's status of a file says, in the file system's terms, and
// the one bounded reading of an open file.
namespace vodarurer::fileutil {

support::FileIdentity identityOf(const struct stat& st);
support::FileInfo infoOf(const struct stat& st);

// The whole of an open file that is regular and at most kMaxFileBytes long,
// judged on the descriptor itself: "read <path>: is a directory", "read
// <path>: not a regular file (a FIFO)", "read <path>: file too large". Read to its end, however its
// status gave its size (files under /proc give none).
support::FileRead readOpened(int fd, const std::string& path);

// The names of an open folder's entries, "." and ".." left out; closes it.
std::vector<std::string> namesIn(DIR* folder);

}  // namespace vodarurer::fileutil
