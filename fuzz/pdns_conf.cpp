// The pdns.conf edit: the first line of the input is the slave list
// (comma-separated), the rest is the file.
//
// As the server reads the edited file, every setting that is not the
// program's keeps its value, the slaves may transfer and are notified, and
// every other address the file named keeps what the server does for it
// (transfers, notifies, notifies accepted); the same edit again changes
// nothing.
#include <algorithm>

#include "dns/powerdns/access_list.h"
#include "dns/powerdns/conf_syntax.h"
#include "dns/powerdns/managed_block.h"
#include "fuzz_support.h"
#include "support/ipaddr.h"

using namespace vodarurer;
using namespace vodarurer::dns::powerdns;
using fuzz::shown;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input = fuzz::asText(data, size);
  std::vector<std::string> slaves;
  for (auto s : fuzz::splitParts(fuzz::takeLine(input), ",")) slaves.emplace_back(s);
  const std::string_view old = input;
  const ServerDefaults defaults = ServerDefaults::builtIn();

  const dns::SlaveList slaveList(slaves);
  const std::string edited = editedConf(old, slaveList, defaults).content;
  FUZZ_CHECK(editedConf(edited, slaveList, defaults).content == edited,
             "the edit applied twice differs from once:\n" + shown(edited));

  const EffectiveSettings before = settingsOf(old, defaults), after = settingsOf(edited, defaults);
  for (const auto& key : before.setByFiles) {
    if (isManagedKey(key) || key == "only-notify") continue;
    FUZZ_CHECK(after.sets(key) && after.valueOf(key) == before.valueOf(key),
               "the setting " + shown(key) + " changed:\n" + shown(edited));
  }
  for (const auto& key : after.setByFiles) {
    FUZZ_CHECK(isManagedKey(key) || key == "only-notify" || before.sets(key),
               "a setting " + shown(key) + " appeared:\n" + shown(edited));
  }

  // What the server does for an address: transfers it (switched on, and
  // the list allows it), notifies it (a primary, also-notify names it).
  auto transfers = [](const EffectiveSettings& s, const support::IPAddress& a) {
    return !pdnsSwitchOn(s.valueOf("disable-axfr")) && !s.valueOf("allow-axfr-ips").empty() &&
           AccessList(s.valueOf("allow-axfr-ips")).allows(a);
  };
  auto notifies = [](const EffectiveSettings& s, const support::IPAddress& a) {
    return primaryOn(s) && NotifyTargets(s.valueOf("also-notify")).notifies(a);
  };
  const std::vector<support::IPAddress>& slaveAddresses = slaveList.distinct();
  for (const auto& slave : slaveAddresses) {
    FUZZ_CHECK(transfers(after, slave), "the slave " + slave.str() + " may not transfer:\n" + shown(edited));
    FUZZ_CHECK(notifies(after, slave), "the slave " + slave.str() + " is not notified:\n" + shown(edited));
    FUZZ_CHECK(AccessList(after.valueOf("allow-notify-from")).allows(slave),
               "the slave " + slave.str() + " may not notify:\n" + shown(edited));
  }
  for (const char* key : {"allow-axfr-ips", "allow-notify-from", "also-notify"}) {
    for (const auto& item : splitItems(before.valueOf(key))) {
      std::optional<support::IPAddress> probe;
      if (auto entry = accessEntry(item)) probe = entry->network.address();
      if (auto target = notifyTarget(item); target && target->address) probe = target->address;
      if (!probe || std::find(slaveAddresses.begin(), slaveAddresses.end(), *probe) != slaveAddresses.end()) continue;
      FUZZ_CHECK(transfers(before, *probe) == transfers(after, *probe),
                 probe->str() + " changed its transfers:\n" + shown(edited));
      FUZZ_CHECK(notifies(before, *probe) == notifies(after, *probe),
                 probe->str() + " changed its notifies:\n" + shown(edited));
      FUZZ_CHECK(AccessList(before.valueOf("allow-notify-from")).allows(*probe) ==
                     AccessList(after.valueOf("allow-notify-from")).allows(*probe),
                 probe->str() + " changed its verdict in allow-notify-from:\n" + shown(edited));
    }
  }
  return 0;
}
