// The pdns.conf edit: the first line of the input is the slave list
// (comma-separated), the rest is the file.
//
// As the server reads the edited file, every setting that is not the
// program's keeps its value, the slaves may transfer and are notified, and
// every other address the file named keeps its verdict; the same edit again
// changes nothing.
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
    if (isManagedKey(key)) continue;
    FUZZ_CHECK(after.sets(key) && after.valueOf(key) == before.valueOf(key),
               "the setting " + shown(key) + " changed:\n" + shown(edited));
  }
  for (const auto& key : after.setByFiles) {
    FUZZ_CHECK(isManagedKey(key) || before.sets(key), "a setting " + shown(key) + " appeared:\n" + shown(edited));
  }

  const std::vector<support::IPAddress>& slaveAddresses = slaveList.distinct();
  for (const char* key : {"allow-axfr-ips", "allow-notify-from"}) {
    const AccessList was(before.valueOf(key)), is(after.valueOf(key));
    for (const auto& slave : slaveAddresses) {
      FUZZ_CHECK(is.allows(slave), "the slave " + slave.str() + " may not use " + key + ":\n" + shown(edited));
    }
    for (const auto& item : splitItems(before.valueOf(key))) {
      const auto entry = accessEntry(item);
      if (!entry) continue;
      const support::IPAddress& probe = entry->network.address();
      if (std::find(slaveAddresses.begin(), slaveAddresses.end(), probe) != slaveAddresses.end()) continue;
      FUZZ_CHECK(was.allows(probe) == is.allows(probe),
                 probe.str() + " changed its verdict in " + key + ":\n" + shown(edited));
    }
  }
  const NotifyTargets notified(after.valueOf("also-notify"));
  for (const auto& slave : slaveAddresses) {
    FUZZ_CHECK(notified.notifies(slave), "the slave " + slave.str() + " is not notified:\n" + shown(edited));
  }
  return 0;
}
