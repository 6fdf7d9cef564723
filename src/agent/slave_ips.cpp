#include <fmt/format.h>

#include "agent/agent.h"
#include "dns/bind/coverage.h"
#include "dns/bind/ensure.h"
#include "dns/compat.h"
#include "logging/logging.h"
#include "support/textfmt.h"

namespace vodarurer::agent {

void Agent::checkSlaveIPs(const std::vector<std::string>& slaveIPs) {
  if (!backend) {
    logging::write("[dns] checkSlaveIPs skipped: no backend selected");
    return;
  }
  // PowerDNS keeps its lists elsewhere and has no maintenance in this build.
  if (dns::CanonicalType(backend->Name()) != "bind") return;

  const std::string& confPath = cfg.NamedConfPath;
  auto ensured = dns::bind::EnsureBindOptionsSlaves(confPath, slaveIPs);
  if (ensured.error) logging::write("[bind][ensure] error: " + ensured.error->message());
  if (ensured.changed) {
    logging::print(
        "[bind][ensure] updated {}: notify/allow-transfer/also-notify now cover slaves {} (backup created)\n",
        ensured.path, support::formatList(slaveIPs));
    backend->Reload();
  }

  std::string line;
  bool isError = false;
  if (auto coverage = dns::bind::CheckBindSlaveIPs(confPath, slaveIPs); !coverage) {
    line = "[bind][check] error: " + coverage.error().message();
    isError = true;
  } else if (coverage->allPresent) {
    line = "[bind][check] named.conf OK (all slaves present)";
  } else {
    line = "[bind][check] named.conf MISSING slaves: " + support::formatList(coverage->missing);
  }
  // An unchanged verdict is not repeated every interval; errors always are.
  if (isError || line != lastBindCheckLine) {
    logging::write(line);
    lastBindCheckLine = line;
  }
}

}  // namespace vodarurer::agent
