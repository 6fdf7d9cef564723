#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "controller/client.h"
#include "netx/backoff.h"
#include "testutil/mock_fixture.h"

namespace vodarurer::testutil {

// The fake controller, a client for it built from a configuration, and the
// back-offs the client takes (recorded, not slept).
class ControllerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    savedSleep_ = netx::sleepFor;
    netx::sleepFor = [this](std::chrono::nanoseconds d) {
      std::lock_guard lock(backoffsMu_);  // removals back off on several threads
      backoffs.push_back(d);
    };
  }
  void TearDown() override { netx::sleepFor = savedSleep_; }

  config::Config configFor(const std::string& address) const {
    config::Config cfg;
    cfg.Controller = address;
    cfg.Token = MockServer::kToken;
    return cfg;
  }

  // A client of the fake controller, as the configuration makes it, but
  // trusting the test authority.
  controller::Client client() {
    controller::Client c = controller::NewFromConfig(configFor(server.address()));
    netx::ClientSettings settings;
    settings.connectTimeout = c.ConnectTimeout;
    settings.responseHeaderTimeout = c.ReadTimeout;
    settings.tlsHandshakeTimeout = c.WriteTimeout;
    settings.overallTimeout = c.Timeout;
    c.httpc = server.client(settings);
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
  std::vector<std::chrono::nanoseconds> backoffs;

 private:
  std::mutex backoffsMu_;
  netx::SleepFunc savedSleep_;
};

}  // namespace vodarurer::testutil
