// The service the dns command line gets works on the engine and the
// configuration given and runs its tools through the runner handed in.
#include "dns/zone_service_factory.h"

#include <gtest/gtest.h>

#include "testutil/fake_runner.h"
#include "testutil/memory_files.h"

using namespace vodarurer;
using namespace vodarurer::testutil;
using Lines = std::vector<std::string>;

TEST(NewZoneService, DispatchesOnTheConfiguredEngineWithTheGivenRunner) {
  struct Case {
    const char* engine;
    Lines commandLines;
  } cases[] = {
      // BIND when none is named, as before PowerDNS zones could be managed;
      // it asks first where the running named reads.
      {"", {"pgrep -x named", "named-checkconf /srv/dns/named.conf", "rndc reconfig"}},
      {"bind", {"pgrep -x named", "named-checkconf /srv/dns/named.conf", "rndc reconfig"}},
      // PowerDNS's check asks first as whom the running server reads.
      {"powerdns",
       {"pdns_server --config=default", "pgrep -x pdns_server", "pdns_server --config-dir=/etc/powerdns --config=check",
        "pdns_control rediscover"}},
  };
  for (const auto& c : cases) {
    FakeRunner runner;
    MemoryFiles files;
    files.files["/etc/powerdns/pdns.conf"] = "launch=gsqlite3\n";
    config::Config cfg;
    cfg.DNSServer = c.engine;
    cfg.NamedConfPath = "/srv/dns/named.conf";
    cfg.RndcPath = "/opt/dns/rndc";
    auto service = dns::NewZoneService(cfg, {.runner = runner, .files = files});
    ASSERT_TRUE(service) << c.engine;
    ASSERT_TRUE((*service)->CheckConf()) << c.engine;
    ASSERT_TRUE((*service)->Reconfig()) << c.engine;
    EXPECT_EQ(runner.commandLines(), c.commandLines) << c.engine;
    if (std::string(c.engine) != "powerdns") EXPECT_EQ(runner.calls().back().program, "/opt/dns/rndc");
  }
}

TEST(NewZoneService, RefusesAnUnknownEngine) {
  config::Config cfg;
  cfg.DNSServer = "knot";
  auto service = dns::NewZoneService(cfg);
  ASSERT_FALSE(service);
  EXPECT_EQ(service.error().message(), "unknown engine \"knot\"");
}
