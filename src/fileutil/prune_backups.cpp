/*
 * Lists a folder, sorts the names that match the backup pattern and removes from the front until
 * there is room for one more.
 */
#include "fileutil/prune_backups.h"

#include <algorithm>

#include "support/glob.h"

namespace vodarurer::fileutil {

void MakeRoomForBackup(const support::Folder& folder, const std::string& pattern, const std::string& backup,
                       int keep) {
  auto names = folder.list();
  if (!names || !support::globValid(pattern)) return;
  std::vector<std::string> matches;
  for (auto& name : *names) {
    // Rewritten in place, the backup takes no room of its own.
    if (name != backup && support::globMatch(pattern, name)) matches.push_back(std::move(name));
  }
  // With keep at 5, four others stay: of seven matches, indexes 0 to 2 are removed.
  const std::size_t othersKept = keep < 2 ? 1 : std::size_t(keep - 1);
  if (matches.size() <= othersKept) return;
  std::sort(matches.begin(), matches.end());
  for (std::size_t i = 0; i + othersKept < matches.size(); i++) (void)folder.remove(matches[i]);
}

}  // namespace vodarurer::fileutil
