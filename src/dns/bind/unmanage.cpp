// Taking the program's edit of named.conf out again, through the same
// guarded edit that made it.
#include "dns/bind/unmanage.h"

#include "dns/bind/backend.h"
#include "dns/bind/ensure.h"
#include "logging/logging.h"
#include "support/textfmt.h"

namespace vodarurer::dns::bind {

OptionsEdit withoutManagedBlock(std::string_view content, BraceSpan span, const AccessSettings& named) {
  // With no slaves the edit writes the block anew with the administrator's
  // entries alone, in the one form it writes: that block is then unwrapped.
  OptionsEdit edit = editOptionsBlock(content, span, SlaveList(), named);
  const std::string begin = "    " + std::string(kManagedBegin) + "\n", end = "    " + std::string(kManagedEnd);
  const std::size_t close = span.close + edit.content.size() - content.size();
  const std::size_t first = edit.content.rfind(begin, close);
  const std::size_t last = first == std::string::npos ? first : edit.content.find(end, first);
  if (last == std::string::npos || last > close) return edit;
  std::string plain;
  std::string_view lines = std::string_view(edit.content).substr(first + begin.size(), last - first - begin.size());
  while (!lines.empty()) {
    const std::size_t nl = lines.find('\n');
    std::string_view line = lines.substr(0, nl == std::string_view::npos ? lines.size() : nl + 1);
    lines.remove_prefix(line.size());
    if (line.starts_with("    // moor:")) continue;
    // The block switches notification on only where it was off.
    const bool switchedOn = line == "    notify yes;\n" || line == "    notify explicit;\n";
    plain += switchedOn ? std::string("    notify no;\n") : std::string(line);
  }
  std::size_t after = last + end.size();
  if (after < edit.content.size() && edit.content[after] == '\n') after++;
  edit.content = edit.content.substr(0, first) + plain + edit.content.substr(after);
  return edit;
}

Result<bool> Backend::RemoveManagedBlock() {
  named_.find();
  // What the program added to Plesk's transfer restrictions goes first,
  // while the block still records it.
  pleskFailed_ = false;
  servePleskAcl(SlaveList());
  if (pleskFailed_) return fail("plesk transfer restrictions: the addresses the program added could not be taken out");
  const EnsureTools tools = systemEnsureTools(named_.system(), named_.places(), rejectedEdits_);
  auto removed = editBindOptions(named_.confPath(), slaveConfig(), tools, withoutManagedBlock);
  if (removed.error) return std::unexpected(*removed.error);
  if (removed.changed) {
    for (const auto& path : removed.paths) {
      logging::print("[bind][ensure] removed the {} from {} (backup created)",
                     path == removed.path ? "managed block" : "marked slave entries", support::logText(path));
    }
    Reload();
  }
  return removed.changed;
}

}  // namespace vodarurer::dns::bind
