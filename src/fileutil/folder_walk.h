#pragma once

#include <sys/types.h>

#include <optional>
#include <string>

#include "support/error.h"

// How root reaches a folder it is about to change: one folder at a time,
// from the root folder down, each opened from the one before without
// following a link. A symbolic link on the way is followed only where no
// one but root could have put it (a folder only root can write, or root's
// own link in root's sticky folder); one that another user could have
// planted or swapped is refused. Once open, the folder is the one reached,
// wherever it is moved afterwards.
namespace vodarurer::fileutil {

// A descriptor of the folder at the path (absolute, or from the working
// folder); the caller closes it. With `create`, missing folders on the way
// are made with that mode (less the umask). Errors: "open <folder>:
// <reason>", "mkdir <folder>: <reason>", "refusing to follow symbolic link
// <path>: others than root can write <folder>".
Result<int> openFolderFd(const std::string& path, std::optional<mode_t> create = std::nullopt);

// Whether the path still leads to the open folder.
bool stillAt(int folderFd, const std::string& path);

}  // namespace vodarurer::fileutil
