#include "fileutil/prune_backups.h"

#include <unistd.h>

#include <algorithm>

#include "support/glob.h"

namespace vodarurer::fileutil {

void PruneBackups(const std::string& pattern, int keep) {
  auto matches = support::globExpand(pattern);
  if (!matches) return;
  const std::size_t keepCount = keep < 1 ? 1 : std::size_t(keep);
  if (matches->size() <= keepCount) return;
  std::sort(matches->begin(), matches->end());
  for (std::size_t i = 0; i + keepCount < matches->size(); i++) ::unlink((*matches)[i].c_str());
}

}  // namespace vodarurer::fileutil
