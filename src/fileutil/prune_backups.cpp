/*
 * Frees a place for a coming backup by deleting the matching files whose names sort first.
 */
#include "fileutil/prune_backups.h"

#include <algorithm>

namespace vodarurer::fileutil {

void MakeRoomForBackup(const support::FileSystem& files, const std::string& pattern, const std::string& backup,
                       int keep) {
  auto matches = files.glob(pattern);
  if (!matches) return;
  std::erase(*matches, backup);  // rewritten in place, it takes no room of its own
  // With keep 5 and seven others, othersKept is 4 and the loop removes indexes 0 to 2.
  const std::size_t othersKept = keep < 2 ? 1 : std::size_t(keep - 1);
  if (matches->size() <= othersKept) return;
  std::sort(matches->begin(), matches->end());
  for (std::size_t i = 0; i + othersKept < matches->size(); i++) (void)files.remove((*matches)[i]);
}

}  // namespace vodarurer::fileutil
