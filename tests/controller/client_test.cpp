/*
 * Checks how a client is built from a configuration: text settings are trimmed, time limits get
 * defaults and are handed on to the HTTP client, and the user agent can be replaced. The last test
 * sends requests to the fake controller of the shared fixture with certificate checks switched
 * off.
 */
#include "controller/client.h"

#include <gtest/gtest.h>

#include "logging/logging.h"
#include "controller_fixture.h"

using namespace std::chrono_literals;
using namespace vodarurer;
using controller::NewFromConfig;

TEST(NewFromConfig, TakesTheSettingsTrimmedAndFillsInTheTimeLimits) {
  // Zero and negative seconds both give the defaults of 5, 30 and 30. The overall limit stays at
  // 10 s there although reading may take 30 s, but a configured read limit of 12 raises it to 12
  // s.
  struct Case {
    std::int64_t connect, read, write;
    std::chrono::nanoseconds timeout, connectTimeout, readTimeout, writeTimeout;
  } cases[] = {
      {0, 0, 0, 10s, 5s, 30s, 30s},
      {-3, -1, -2, 10s, 5s, 30s, 30s},
      {7, 12, 9, 12s, 7s, 12s, 9s},
  };
  for (const Case& c : cases) {
    config::Config cfg;
    cfg.Controller = "  ctl.example.net:8443 ";
    cfg.Token = "\ttok\n";
    cfg.BindIP = " 192.0.2.10 ";
    cfg.HTTPConnectTimeout = c.connect;
    cfg.HTTPReadTimeout = c.read;
    cfg.HTTPWriteTimeout = c.write;
    auto client = NewFromConfig(cfg).value();
    EXPECT_EQ(client.ControllerHost, "ctl.example.net:8443");
    EXPECT_EQ(client.Token, "tok");
    EXPECT_EQ(client.BindIP, "192.0.2.10");
    EXPECT_FALSE(client.AllowInsecureTLS);
    EXPECT_EQ(client.Timeout, c.timeout);
    EXPECT_EQ(client.ConnectTimeout, c.connectTimeout);
    EXPECT_EQ(client.ReadTimeout, c.readTimeout);
    EXPECT_EQ(client.WriteTimeout, c.writeTimeout);
    ASSERT_NE(client.httpc, nullptr);
    EXPECT_EQ(client.httpc->limits().connect, c.connectTimeout);
    // The read setting bounds the wait for the response headers, and the write setting bounds the
    // TLS handshake.
    EXPECT_EQ(client.httpc->limits().responseHeader, c.readTimeout);
    EXPECT_EQ(client.httpc->limits().tlsHandshake, c.writeTimeout);
    EXPECT_EQ(client.httpc->limits().overall, c.timeout);
    EXPECT_EQ(client.httpc->localAddress(), "192.0.2.10");
  }
}

TEST(Client, UserAgentDefaultsAndOnlyANonEmptyValueReplacesIt) {
  controller::Client c;
  EXPECT_EQ(c.userAgent(), "vodaRurer-Go/1.0");
  c.SetUserAgent("  vodarurer/1.4.2 ");
  EXPECT_EQ(c.userAgent(), "vodarurer/1.4.2");
  // Trims to nothing, so the value set before stays; the default does not come back.
  c.SetUserAgent(" \t ");
  EXPECT_EQ(c.userAgent(), "vodarurer/1.4.2");
}

class InsecureClient : public testutil::ControllerTest {};

TEST_F(InsecureClient, WarnsOnceWhenBuiltAndTalksToAnyCertificate) {
  // Must exist before the client is built, since that is when the warning is logged. The two
  // requests afterwards may add no second line.
  logging::Capture log;
  config::Config cfg = configFor(server.address());
  cfg.AllowInsecureCert = true;
  auto client = NewFromConfig(cfg).value();  // the system's trust store: the test authority is unknown to it
  ASSERT_TRUE(client.SendVersion("1.0"));
  ASSERT_TRUE(client.SendVersion("1.0"));
  EXPECT_EQ(log.lines(),
            std::vector<std::string>{
                "[tls][WARNING] ALLOW_INSECURE_CERTS=TRUE — TLS certificate verification is DISABLED for controller "
                "traffic; the auth token can be intercepted by a man-in-the-middle. Use a valid certificate instead."});
}
