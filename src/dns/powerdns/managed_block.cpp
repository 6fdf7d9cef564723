#include "dns/powerdns/managed_block.h"

#include <algorithm>
#include <set>

#include "dns/powerdns/access_list.h"
#include "dns/powerdns/conf_syntax.h"
#include "support/textfmt.h"
#include "support/utf8.h"

namespace vodarurer::dns::powerdns {

namespace {

std::vector<std::string> withSlaves(std::string_view value, ItemKind kind,
                                    const std::vector<support::IPAddress>& slaves) {
  std::set<std::string> items;
  for (const auto& item : splitItems(value)) {
    if (auto canonical = canonicalItem(item, kind)) items.insert(std::move(*canonical));
  }
  for (const auto& slave : slaves) items.insert(slave.str());
  return {items.begin(), items.end()};
}

std::vector<std::string> allowing(std::string_view key, std::string_view value,
                                  const std::vector<support::IPAddress>& slaves, std::vector<std::string>& yielded) {
  SlavesAllowed allowed = allowSlaves(value, slaves);
  for (const auto& refusal : allowed.yielded) yielded.push_back(std::string(key) + " " + refusal);
  return std::move(allowed.items);
}

std::string listLine(std::string_view key, const std::vector<std::string>& items) {
  return std::string(key) + "=" + support::join(items, ", ") + "\n";
}

}  // namespace

ManagedLists mergeLists(std::string_view content, const std::vector<support::IPAddress>& slaves,
                        const ServerDefaults& defaults) {
  const EffectiveSettings own = settingsOf(content, defaults);
  ManagedLists lists;
  lists.transfer = allowing("allow-axfr-ips", own.valueOf("allow-axfr-ips"), slaves, lists.yielded);
  lists.notifySources = allowing("allow-notify-from", own.valueOf("allow-notify-from"), slaves, lists.yielded);
  lists.notifyTargets = withSlaves(own.valueOf("also-notify"), ItemKind::notifyTarget, slaves);
  lists.forwarded = withSlaves(own.valueOf("forward-notify"), ItemKind::notifyTarget, slaves);
  return lists;
}

std::string managedBlock(const ManagedLists& lists) {
  std::string block = std::string(kManagedBegin) + "\n";
  block += "primary=yes\n";
  block += "disable-axfr=no\n";
  block += listLine("allow-axfr-ips", lists.transfer);
  block += listLine("allow-notify-from", lists.notifySources);
  block += listLine("also-notify", lists.notifyTargets);
  block += listLine("forward-notify", lists.forwarded);
  block += "allow-unsigned-notify=yes\n";
  block += std::string(kManagedEnd) + "\n";
  return block;
}

KeptLines keptLines(std::string_view content) {
  const auto physical = splitLines(content);
  std::vector<std::string> above, dangling;
  for (const auto& line : logicalLines(physical)) {
    if (line.setting && isManagedKey(line.setting->key)) continue;
    if (line.count == 1 && !line.setting && !line.dangling) {
      const std::string_view text = support::trimUnicodeSpace(physical[line.first]);
      if (text == kManagedBegin || text == kManagedEnd) continue;
    }
    auto& into = line.dangling ? dangling : above;
    into.insert(into.end(), physical.begin() + std::ptrdiff_t(line.first),
                physical.begin() + std::ptrdiff_t(line.first + line.count));
  }
  return {support::join(above, "\n"), support::join(dangling, "\n")};
}

ConfEdit editedConf(std::string_view content, const SlaveList& slaves, const ServerDefaults& defaults) {
  const ManagedLists lists = mergeLists(content, slaves.distinct(), defaults);
  KeptLines kept = keptLines(content);
  while (!kept.above.empty() && kept.above.back() == '\n') kept.above.pop_back();
  std::string edited = kept.above + "\n\n" + managedBlock(lists) + "\n";
  if (!kept.dangling.empty()) edited += kept.dangling + "\n";
  return {std::move(edited), lists.yielded};
}

}  // namespace vodarurer::dns::powerdns
