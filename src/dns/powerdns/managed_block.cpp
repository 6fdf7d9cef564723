/*
 * Computes the new text of pdns.conf without touching the file. ownText takes the managed block
 * out, editedConf reads the settings from what is left and writes a fresh block after it, then
 * reads the result again to tell which switches really turned and what include-dir files widen.
 * Since the old block goes first, the slaves it listed do not feed the new one.
 */
#include "dns/powerdns/managed_block.h"

#include <fmt/format.h>

#include "dns/powerdns/access_list.h"
#include "support/textfmt.h"
#include "support/utf8.h"

namespace vodarurer::dns::powerdns {

namespace {

constexpr std::string_view kBlockNote =
    "# moor: the settings above stay in force with the slaves added; change those, not this block";

// Lines of the block that are the program's own: its settings and comments.
bool writtenByBlock(const LogicalLine& line, std::string_view text) {
  // Anything else found inside the block, such as a setting added there by hand, is not the
  // program's and survives the edit.
  if (line.setting) return isManagedKey(line.setting->key) || line.setting->key == "only-notify";
  return text.starts_with("# moor:");
}

std::string_view physicalText(const std::vector<std::string_view>& physical, const LogicalLine& line) {
  // Empty for a setting spread over several physical lines or a dangling one, so neither can be
  // taken for a marker or a block comment.
  if (line.count != 1 || line.dangling) return {};
  return support::trimUnicodeSpace(physical[line.first]);
}

// An access list as the server held it (the items it takes, as written),
// then the slaves' own entries.
std::string allowing(std::string_view key, std::string_view value, const std::vector<support::IPAddress>& slaves,
                     std::vector<std::string>& yielded) {
  std::vector<std::string> items;
  for (auto& item : splitItems(value)) {
    if (accessEntry(item)) items.push_back(std::move(item));
  }
  SlaveEntries entries = slaveEntries(value, slaves);
  items.insert(items.end(), entries.added.begin(), entries.added.end());
  // The key goes in front because refusals from two lists are collected in the same vector.
  for (const auto& refusal : entries.yielded) yielded.push_back(std::string(key) + " " + refusal);
  return support::join(items, ", ");
}

// Notify targets as the server held them (those it takes, as written), then
// each slave they do not notify yet.
std::string notifying(std::string_view value, const std::vector<support::IPAddress>& slaves) {
  std::vector<std::string> items;
  for (auto& item : splitItems(value)) {
    if (notifyTarget(item)) items.push_back(std::move(item));
  }
  // Built from the kept items alone, so a target the server would not take cannot make a slave
  // look notified. The slaves are expected to be distinct already, as those added here are not
  // checked against each other.
  const NotifyTargets targets(items);
  for (const auto& slave : slaves) {
    if (!targets.notifies(slave)) items.push_back(slave.str());
  }
  return support::join(items, ", ");
}

std::string slavesOnly(const std::vector<support::IPAddress>& slaves) {
  std::vector<std::string> items;
  for (const auto& slave : slaves) items.push_back(slave.str());
  return support::join(items, ", ");
}

// Settings of include-dir files that a switched-on server now follows.
std::vector<std::string> widenedByIncluded(const EffectiveSettings& after, SwitchedOn on) {
  std::vector<std::string> out;
  auto said = [&](std::string_view key, std::string_view what) {
    auto setter = after.includedSetter.find(key);
    // An included file that sets the key to nothing names no hosts, so there is nothing to report.
    if (setter == after.includedSetter.end() || after.valueOf(key).empty()) return;
    out.push_back(fmt::format("include-dir file {} sets {} after the managed block, and the server then holds {}={}: {}",
                              setter->second, key, key, after.valueOf(key), what));
  };
  if (on.transfers) said("allow-axfr-ips", "with transfers switched on, the hosts it allows may transfer");
  if (on.notifies) {
    said("also-notify", "with the server made a primary, its targets get NOTIFY");
    said("only-notify", "with the server made a primary, the zones' name servers it admits get NOTIFY");
  }
  return out;
}

}  // namespace

OwnText ownText(std::string_view content) {
  enum class Where { outside, ourBlock, olderBlock } where = Where::outside;
  const auto physical = splitLines(content);
  const auto lines = logicalLines(physical);
  OwnText own;
  std::vector<std::string> above, dangling;
  for (std::size_t i = 0; i < lines.size(); i++) {
    const LogicalLine& line = lines[i];
    const std::string_view text = physicalText(physical, line);
    if (text == kManagedBegin) {
      // The line after the begin marker decides whose block it is. A begin marker on the last line
      // has no successor and counts as an older block.
      const bool ours = i + 1 < lines.size() && physicalText(physical, lines[i + 1]).starts_with(kSlavesRecord);
      where = ours ? Where::ourBlock : Where::olderBlock;
      own.olderBlock = own.olderBlock || !ours;
      continue;
    }
    if (text == kManagedEnd) {
      where = Where::outside;
      continue;
    }
    // Only in our own block are lines dropped; in an older block all but the markers fall through
    // and are kept.
    if (where == Where::ourBlock && writtenByBlock(line, text)) continue;
    auto& into = line.dangling ? dangling : above;
    // The physical lines are copied, not the joined logical one, so spacing and continuations stay
    // as written.
    into.insert(into.end(), physical.begin() + std::ptrdiff_t(line.first),
                physical.begin() + std::ptrdiff_t(line.first + line.count));
  }
  own.above = support::join(above, "\n");
  own.dangling = support::join(dangling, "\n");
  return own;
}

ConfEdit editedConf(std::string_view content, const SlaveList& slaves, const ServerDefaults& defaults,
                    const SettingsReader& read) {
  OwnText own = ownText(content);
  // Two readings are needed: conf, from pdns.conf alone, supplies the lists the block repeats,
  // while before, with the include-dir when a reader is given, tells whether the switches were off
  // in effect.
  const EffectiveSettings conf = settingsOf(own.above, defaults);
  const EffectiveSettings before = read ? read(own.above) : conf;
  const std::vector<support::IPAddress>& addresses = slaves.distinct();

  // Narrowed where the administrator had the switch off, whether or not
  // the block is what switches it on.
  const bool transfersWereOff = pdnsSwitchOn(before.valueOf("disable-axfr"));
  const bool notifiesWereOff = !primaryOn(before);
  ConfEdit edit;
  edit.olderBlock = own.olderBlock;
  std::string block = std::string(kManagedBegin) + "\n";
  block += std::string(kSlavesRecord) + slavesOnly(addresses) + "\n";
  block += std::string(kBlockNote) + "\n";
  block += "primary=yes\n";
  block += "disable-axfr=no\n";
  block += "allow-axfr-ips=" +
           (transfersWereOff ? slavesOnly(addresses)
                             : allowing("allow-axfr-ips", conf.valueOf("allow-axfr-ips"), addresses, edit.yielded)) +
           "\n";
  block += "allow-notify-from=" +
           allowing("allow-notify-from", conf.valueOf("allow-notify-from"), addresses, edit.yielded) + "\n";
  block += "also-notify=" +
           (notifiesWereOff ? slavesOnly(addresses) : notifying(conf.valueOf("also-notify"), addresses)) + "\n";
  block += "forward-notify=" + notifying(conf.valueOf("forward-notify"), addresses) + "\n";
  block += "allow-unsigned-notify=yes\n";
  // Where the server was a primary already, the administrator's only-notify stays in force, so the
  // block leaves it out.
  if (notifiesWereOff) block += "only-notify=\n";
  block += std::string(kManagedEnd) + "\n";

  while (!own.above.empty() && own.above.back() == '\n') own.above.pop_back();
  const std::string served = own.above + "\n\n" + block;
  edit.content = served + "\n";
  if (!own.dangling.empty()) edit.content += own.dangling + "\n";

  // What the server then reads, include-dir files after the block.
  const EffectiveSettings after = read ? read(served) : settingsOf(served, defaults);
  // A switch counts only if it is on in the final reading: when an include-dir file sets
  // disable-axfr=yes, transfers stay off after the block too, and this stays false.
  edit.switchedOn = {.transfers = transfersWereOff && !pdnsSwitchOn(after.valueOf("disable-axfr")),
                     .notifies = notifiesWereOff && primaryOn(after)};
  edit.widened = widenedByIncluded(after, edit.switchedOn);
  return edit;
}

}  // namespace vodarurer::dns::powerdns
