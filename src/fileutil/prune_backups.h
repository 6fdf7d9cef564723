#pragma once

#include <string>

namespace vodarurer::fileutil {

// Keeps the `keep` files matching the pattern whose names sort last (backup
// names carry a sortable time stamp, so these are the newest) and removes the
// others. At least one is kept; nothing is reported.
void PruneBackups(const std::string& pattern, int keep);

}  // namespace vodarurer::fileutil
