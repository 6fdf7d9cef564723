/*
 * Runs a private PowerDNS server for each test and the real program against it, with the server's
 * folder in place of the system's. A derived fixture may choose another backend by filling
 * backendConf before it calls this SetUp. Tests change zones through dns() and then check them by
 * DNS query or through pdnsutil.
 */
#include "managed_powerdns.h"

#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "testutil/dig_answers.h"

namespace vodarurer::testutil {

void ManagedPowerDNS::SetUp() {
  if (!runningAsRoot()) GTEST_SKIP() << "needs root";
  server = std::make_unique<PdnsSandbox>(
      "zone-cache-refresh-interval=300\ncache-ttl=60\nquery-cache-ttl=60\nnegquery-cache-ttl=60\n", backendConf);
  const std::string d = server->dir();
  zoneDir = d + "/zones";
  actionLog = d + "/log/actions.log";
  config = d + "/vodarurer.conf";
  // Read again at every dns() call, so a test can swap in a failing script and later put the
  // wrapper back.
  pdnsutil = server->pdnsutilWrapper();
  {
    std::ofstream(config) << "dns_server=powerdns\npath_strict_mode=false\n";
  }
  ::chmod(config.c_str(), 0600);
  ASSERT_TRUE(server->start()) << server->log();
}

ProcessResult ManagedPowerDNS::dns(const std::string& args, const std::string& env) const {
  // The server's own folder stands in for /etc/powerdns, where the program
  // looks for pdns.conf; pdnsutil and pdns_control reach this server.
  const std::string d = server->dir();
  // Exit status 97 keeps a failed mount apart from the program's own failure status 1. Since env
  // comes right before the program, it may also be a wrapping command that receives the program
  // and its arguments.
  const std::string script = "unset INVOCATION_ID; if [ -d /etc/powerdns ]; then mount --bind " + shellQuote(d) +
                             " /etc/powerdns || exit 97; fi; cd " + shellQuote(d) +
                             " && PATH=" + shellQuote(server->wrapperDir()) + ":$PATH" +
                             " PDNSUTIL_BINARY_PATH=" + shellQuote(pdnsutil) +
                             " MOOR_ZONE_DIR=" + shellQuote(zoneDir) +
                             " MOOR_DNS_ACTION_LOG=" + shellQuote(actionLog) + " " + env + " " +
                             shellQuote(programPath()) + " -c " + shellQuote(config) + " dns " + args;
  return runProgram(inPrivateMounts(script));
}

std::string ManagedPowerDNS::servedSOA(const std::string& zone) const {
  // A refused query prints nothing with +short, so it gives "" just as a failed dig does.
  auto r = server->dig({"+short", zone, "SOA"});
  return r.ok() ? r.output : "";
}

std::string ManagedPowerDNS::status(const std::string& zone) const {
  return digStatus(server->dig({"+norec", zone, "SOA"}).output);
}

std::string ManagedPowerDNS::records(const std::string& zone) const {
  auto r = server->pdnsutil({"list-zone", zone});
  return r.ok() ? r.output : r.errors;
}

}  // namespace vodarurer::testutil
