// The managed block of pdns.conf and its removal.
#include <fmt/format.h>

#include "dns/powerdns/backend.h"
#include "dns/powerdns/ensure.h"
#include "dns/powerdns/managed_block.h"

namespace vodarurer::dns::powerdns {

// The block holds the administrator's own settings of its keys merged with
// the slaves' addresses, and records no owner of either: it cannot be taken
// apart without losing something of theirs, so it is left for them to edit.
Result<bool> Backend::RemoveManagedBlock() {
  const std::string path = FindPDNSConfPath(tools_.confCandidates, tools_.system.files);
  if (path.empty()) return false;
  auto content = tools_.system.files.readText(path);
  if (!content) return std::unexpected(content.error());
  if (content->find(kManagedBegin) == std::string::npos) return false;
  return fail(fmt::format("{} holds the managed block, whose lists merge your own entries with the slaves' "
                          "addresses: it is left as it is; edit it by hand (vodarurer(8), To undo)",
                          path));
}

}  // namespace vodarurer::dns::powerdns
