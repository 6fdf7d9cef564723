#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "testutil/pdns_sandbox.h"
#include "testutil/process.h"

namespace vodarurer::testutil {

// A private pdns_server on the sqlite3 backend that caches as a server
// does by default (its zone list refreshed every five minutes, answers kept
// for a minute), so that a change answers at once only when the running
// server was told; and the real program run as root in a private mount
// namespace, configured for PowerDNS, with its zone folder and action log
// in the server's folder.
class ManagedPowerDNS : public ::testing::Test {
 public:
  void SetUp() override;

  // vodarurer -c <its configuration> dns <args>; the environment first.
  ProcessResult dns(const std::string& args, const std::string& env = "") const;
  // The SOA the server answers for the zone (dig +short), or "".
  std::string servedSOA(const std::string& zone) const;
  // dig's status for the zone's SOA, such as "REFUSED".
  std::string status(const std::string& zone) const;
  // Every record of the zone as pdnsutil lists them, or pdnsutil's error.
  std::string records(const std::string& zone) const;

  // The backend's lines in pdns.conf, when it is not the sqlite3 database.
  std::string backendConf;
  std::unique_ptr<PdnsSandbox> server;
  std::string zoneDir, actionLog, config, pdnsutil;
};

}  // namespace vodarurer::testutil
