#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "support/error.h"
#include "support/file_system.h"

// How zone management keeps the name server's access to its own files and
// folders when it writes them (through the one guarded edit,
// fileutil/guarded_edit.h).
namespace vodarurer::dns::manage {

// Makes sure the folder exists and is not a symbolic link. A missing folder
// is created owned by root with mode 0755; an existing one keeps its owner
// and mode, since the name server may need to write there (/var/named is
// root:named 0770 on some systems, /var/cache/bind bind's own).
Status ensureDirectory(const std::string& dir);

// The attributes of a new file in the folder that the name server, running
// under its own user, can still read: 0640 with the folder's group when the
// folder belongs to a group other than root, else 0644. Zone data is served
// to anyone who asks, so world-readable costs nothing.
Result<support::FileAttributes> readableByServer(const support::FileSystem& files, const std::string& dir);

// The text's lines: CRLF read as LF, a final empty piece dropped.
std::vector<std::string> splitLines(std::string_view text);

}  // namespace vodarurer::dns::manage
