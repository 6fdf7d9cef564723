#pragma once

#include <string>

#include "support/file_system.h"

namespace vodarurer::fileutil {

// How many backups of an edited file are kept.
inline constexpr int kBackupsKept = 5;

// Removes the oldest entries of the folder whose names match the pattern
// (backup names carry a sortable time stamp, so those whose names sort
// first) other than `backup`, so that once `backup` is written at most
// `keep` match. Done before the backup is written, a kill between the two
// steps never leaves more than `keep`. At least one other is kept; nothing
// is reported, and a malformed pattern removes nothing.
void MakeRoomForBackup(const support::Folder& folder, const std::string& pattern, const std::string& backup,
                       int keep = kBackupsKept);

}  // namespace vodarurer::fileutil
