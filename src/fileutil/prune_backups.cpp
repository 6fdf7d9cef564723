#include "fileutil/prune_backups.h"

#include <unistd.h>

#include <algorithm>

#include "support/glob.h"

namespace vodarurer::fileutil {

void MakeRoomForBackup(const std::string& pattern, const std::string& backup, int keep) {
  auto matches = support::globExpand(pattern);
  if (!matches) return;
  std::erase(*matches, backup);  // rewritten in place, it takes no room of its own
  const std::size_t othersKept = keep < 2 ? 1 : std::size_t(keep - 1);
  if (matches->size() <= othersKept) return;
  std::sort(matches->begin(), matches->end());
  for (std::size_t i = 0; i + othersKept < matches->size(); i++) ::unlink((*matches)[i].c_str());
}

}  // namespace vodarurer::fileutil
