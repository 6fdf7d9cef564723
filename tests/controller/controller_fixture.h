#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "controller/client.h"
#include "testutil/fake_clock.h"
#include "testutil/mock_fixture.h"

namespace vodarurer::testutil {

// The fake controller, a client for it built from a configuration, and the
// clock its back-offs are recorded on.
class ControllerTest : public ::testing::Test {
 protected:
  config::Config configFor(const std::string& address) const {
    config::Config cfg;
    cfg.Controller = address;
    cfg.Token = MockServer::kToken;
    return cfg;
  }

  // A client of the fake controller, as the configuration makes it, but
  // trusting the test authority.
  controller::Client client() { return client(configFor(server.address())); }
  controller::Client client(const config::Config& cfg) {
    controller::Client c = controller::NewFromConfig(cfg).value();
    netx::ClientSettings settings;
    settings.tls = c.tlsOptions();
    settings.connectTimeout = c.ConnectTimeout;
    settings.responseHeaderTimeout = c.ReadTimeout;
    settings.tlsHandshakeTimeout = c.WriteTimeout;
    settings.overallTimeout = c.Timeout;
    c.httpc = server.client(settings);
    c.clock = &clock;
    return c;
  }

  // The requests the fake controller received for a path.
  std::vector<nlohmann::json> requestsTo(const std::string& path) const {
    std::vector<nlohmann::json> out;
    for (auto& r : server->requests()) {
      if (r["path"] == path) out.push_back(r);
    }
    return out;
  }

  MockServer server;
  // Takes the clients' back-offs: recorded, not slept.
  FakeClock clock;
};

}  // namespace vodarurer::testutil
