/*
 * Reads the configuration through the machine's file system, decides coverage for the view and
 * condenses it to a verdict. A failed reading yields a verdict with the error's message;
 * bindServed keeps only the flag of each slave and drops that message.
 */
#include "testutil/bind_verdict.h"

#include "dns/bind/coverage.h"
#include "dns/bind/slave_config.h"

namespace vodarurer::testutil {

dns::CoverageVerdict bindVerdict(const std::string& confPath, const dns::SlaveList& slaves, const std::string& view) {
  auto reading = dns::bind::readSlaveConfig(support::systemFileSystem(), confPath);
  if (!reading) return {.failure = reading.error().message()};
  return dns::bind::coverageVerdict(dns::bind::decideCoverage(reading->access, {.view = view}, slaves, {}));
}

std::vector<bool> bindServed(const std::string& confPath, const dns::SlaveList& slaves, const std::string& view) {
  std::vector<bool> out;
  for (const auto& s : bindVerdict(confPath, slaves, view).slaves) out.push_back(s.served());
  return out;
}

}  // namespace vodarurer::testutil
