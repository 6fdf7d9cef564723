// The pdns.conf edit: the first line of the input is the slave list
// (comma-separated), the rest is the file.
//
// As the server reads the edited file, every setting that is not the
// program's keeps its value, the slaves may transfer and are notified, and
// every address the file allowed to transfer still is; the same edit again
// changes nothing.
#include <algorithm>
#include <map>

#include "dns/powerdns/conf_syntax.h"
#include "dns/powerdns/managed_block.h"
#include "fuzz_support.h"
#include "support/ipaddr.h"

using namespace vodarurer;
using namespace vodarurer::dns::powerdns;
using fuzz::shown;

namespace {

using Settings = std::map<std::string, std::string, std::less<>>;

Settings settingsOf(std::string_view text) {
  Settings values;
  applySettings(text, values);
  return values;
}

std::vector<std::string> items(const Settings& settings, std::string_view key, ItemKind kind) {
  std::vector<std::string> out;
  const auto it = settings.find(key);
  if (it == settings.end()) return out;
  for (const auto& item : splitItems(it->second)) {
    if (auto canonical = canonicalItem(item, kind)) out.push_back(std::move(*canonical));
  }
  return out;
}

bool holds(const std::vector<std::string>& list, const std::string& item) {
  return std::find(list.begin(), list.end(), item) != list.end();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input = fuzz::asText(data, size);
  std::vector<std::string> slaves;
  for (auto s : fuzz::splitParts(fuzz::takeLine(input), ",")) slaves.emplace_back(s);
  const std::string_view old = input;

  const std::string edited = editedConf(old, slaves);
  FUZZ_CHECK(editedConf(edited, slaves) == edited, "the edit applied twice differs from once:\n" + shown(edited));

  const Settings before = settingsOf(old), after = settingsOf(edited);
  for (const auto& [key, value] : before) {
    if (isManagedKey(key)) continue;
    const auto it = after.find(key);
    FUZZ_CHECK(it != after.end() && it->second == value,
               "the setting " + shown(key) + " changed:\n" + shown(edited));
  }
  for (const auto& [key, value] : after) {
    FUZZ_CHECK(isManagedKey(key) || before.contains(key), "a setting " + shown(key) + " appeared:\n" + shown(edited));
  }

  const auto transfer = items(after, "allow-axfr-ips", ItemKind::addressOrNetwork);
  const auto notified = items(after, "also-notify", ItemKind::notifyTarget);
  for (const auto& slave : support::canonicalIPList(slaves)) {
    FUZZ_CHECK(holds(transfer, slave) && holds(notified, slave),
               "the slave " + slave + " is not covered:\n" + shown(edited));
  }
  for (const auto& allowed : items(before, "allow-axfr-ips", ItemKind::addressOrNetwork)) {
    FUZZ_CHECK(holds(transfer, allowed), "the allowed " + allowed + " was dropped:\n" + shown(edited));
  }
  return 0;
}
