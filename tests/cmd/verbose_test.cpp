#include "cmd/verbose.h"

#include <gtest/gtest.h>

#include <sstream>

#include "config/config.h"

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
