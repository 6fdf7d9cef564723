// The service the dns command line gets works on the configuration given and
// runs its tools through the runner handed in.
#include "dns/zone_service_factory.h"

#include <gtest/gtest.h>

#include "testutil/fake_runner.h"

using namespace vodarurer;
using namespace vodarurer::testutil;

TEST(NewZoneService, UsesTheConfigurationAndTheGivenRunner) {
  FakeRunner runner;
  config::Config cfg;
  cfg.NamedConfPath = "/srv/dns/named.conf";
  cfg.RndcPath = "/opt/dns/rndc";
  auto service = dns::NewZoneService(cfg, {.runner = runner});
  ASSERT_TRUE(service->CheckConf());
  ASSERT_TRUE(service->Reconfig());
  EXPECT_EQ(runner.commandLines(), (std::vector<std::string>{"named-checkconf /srv/dns/named.conf", "rndc reconfig"}));
  EXPECT_EQ(runner.calls().back().program, "/opt/dns/rndc");
}
