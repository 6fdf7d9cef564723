// Taking the program's block out of pdns.conf again, through the same
// guarded edit that wrote it.
#include <fmt/format.h>

#include "dns/powerdns/backend.h"
#include "dns/powerdns/ensure.h"
#include "dns/powerdns/managed_block.h"
#include "logging/logging.h"
#include "support/textfmt.h"

namespace vodarurer::dns::powerdns {

namespace {

// The file as the administrator wrote it: their own lines, which the block
// only repeats, without the block and the blank lines the edit put around it.
std::string withoutBlock(const OwnText& own) {
  std::string text = own.above;
  while (text.ends_with('\n')) text.pop_back();
  if (!text.empty()) text += "\n";
  if (!own.dangling.empty()) text += own.dangling + "\n";
  return text;
}

}  // namespace

Result<bool> Backend::RemoveManagedBlock() {
  const std::string path = FindPDNSConfPath(tools_.confCandidates, tools_.system.files);
  if (path.empty()) return false;
  auto file = fileutil::GuardedFile::open(tools_.system, path, {}, "pdns.conf");
  if (!file) return std::unexpected(file.error());
  if (file->content().find(kManagedBegin) == std::string::npos) return false;
  const OwnText own = ownText(file->content());
  // A block of an earlier version holds the administrator's entries and the
  // slaves' together, and their own lines are gone: taking it out would take
  // theirs too.
  if (own.olderBlock) {
    return fail(fmt::format("{} holds a managed block of an earlier version, whose lists merge your own entries "
                            "with the slaves' addresses: it is left as it is; edit it by hand (vodarurer(8), To undo)",
                            path));
  }
  const std::string updated = withoutBlock(own);
  const fileutil::CheckedEdit checked{
      .checker = "pdns_server --config=check",
      .refusedBy = "PowerDNS",
      .check = [&] { return tools_.checkConf(path); },
      .rejected = &rejected_,
  };
  if (auto applied = fileutil::applyChecked(*file, updated, checked); !applied) return std::unexpected(applied.error());
  logging::print("[pdns][ensure] removed the managed block from {} (backup created)", support::logText(path));
  // The server reads pdns.conf only when it starts; one that does not come
  // back without the block gets it back.
  restartOrUndo(WrittenEdit{.file = std::move(*file), .written = updated});
  return true;
}

}  // namespace vodarurer::dns::powerdns
