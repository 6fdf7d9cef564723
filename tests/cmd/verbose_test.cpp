#include "cmd/verbose.h"

#include <gtest/gtest.h>

#include <sstream>

#include "config/config.h"
#include "testutil/net_fixtures.h"

using namespace vodarurer;

// The controller's address often carries a port; only its name is looked
// up (a literal here, so that no resolver is asked, and nothing listens on
// the port).
TEST(VerboseController, LooksUpTheHostWithoutItsPort) {
  for (const std::string address : {"127.0.0.1:1", "[::1]:1", "127.0.0.1"}) {
    config::Config cfg;
    cfg.Controller = address;
    std::ostringstream out;
    cmd::verboseController(cfg, config::TokenChoice{}, out);
    EXPECT_EQ(out.str().find("DNS: FAILED"), std::string::npos) << out.str();
    EXPECT_NE(out.str().find("  IP: "), std::string::npos) << out.str();
  }
}

// The verdict keeps its words; why follows on the next line, as the daemon
// diagnoses the same failure, naming the port the controller was asked on.
TEST(VerboseController, AnUnreachableControllerIsDiagnosed) {
  const std::string port = std::to_string(testutil::unusedPort());
  config::Config cfg;
  cfg.Controller = "127.0.0.1:" + port;
  std::ostringstream out;
  cmd::verboseController(cfg, config::TokenChoice{}, out);
  EXPECT_NE(out.str().find("\n  HTTPS: NOT reachable\n    [connect] 127.0.0.1:" + port + " refused connection on port " +
                           port + " — is the controller running?\n"),
            std::string::npos)
      << out.str();
}
