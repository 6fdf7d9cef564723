#include "cmd/verbose.h"

#include <gtest/gtest.h>

#include <netdb.h>

#include <sstream>

#include "config/config.h"
#include "netx/resolver.h"
#include "netx/system_resolver.h"
#include "testutil/fake_runner.h"
#include "testutil/free_port.h"
#include "testutil/net_fixtures.h"

using namespace vodarurer;
using testutil::FakeDNSServer;

namespace {

std::string controllerSection(const std::string& address, std::shared_ptr<const netx::Resolver> resolver) {
  config::Config cfg;
  cfg.Controller = address;
  std::ostringstream out;
  cmd::verboseController(cfg, config::TokenChoice{}, resolver, out);
  return out.str();
}

// A system resolver whose getaddrinfo answers as told, and asks no one.
std::shared_ptr<const netx::Resolver> playedSystem(netx::AddrInfoAnswer answer) {
  return std::make_shared<netx::SystemResolver>([answer](const std::string&) { return answer; });
}

}  // namespace

// The controller's address often carries a port; only its name is looked
// up. Literals need no name server: the one given stays silent.
TEST(VerboseController, LooksUpTheHostWithoutItsPort) {
  FakeDNSServer silent(FakeDNSServer::Answer::silence);
  auto resolver = std::make_shared<netx::FallbackResolver>(std::vector<std::string>{silent.address()});
  for (const std::string address : {"127.0.0.1:1", "[::1]:1", "127.0.0.1"}) {
    const std::string out = controllerSection(address, resolver);
    EXPECT_EQ(out.find("DNS: FAILED"), std::string::npos) << out;
    EXPECT_NE(out.find("  IP: "), std::string::npos) << out;
  }
  EXPECT_EQ(silent.queries(), 0);
}

// The name is looked up as the daemon looks it up, by the resolver it is
// given (the daemon's, with its fallback), and a failure reads in the
// daemon's words: a name server failing for now is no missing name.
TEST(VerboseController, AsksTheDaemonsResolverAndSpeaksItsWords) {
  FakeDNSServer found(FakeDNSServer::Answer::address, "127.0.0.7");
  FakeDNSServer missing(FakeDNSServer::Answer::nxdomain);
  const std::string head = "Gridmoor Controller:\n  Host: controller.test:1\n  Token: (not configured)\n";
  struct Case {
    std::string name;
    std::shared_ptr<const netx::Resolver> resolver;
    std::string want;  // after the head
  } cases[] = {
      // Nothing listens on port 1 of the address the name server gave.
      {"found by the fallback", std::make_shared<netx::FallbackResolver>(std::vector<std::string>{found.address()}),
       "  IP: 127.0.0.7\n  HTTPS: NOT reachable\n    [connect] controller.test:1 refused connection on port 1 — is the controller running?\n"},
      {"missing for the fallback",
       std::make_shared<netx::FallbackResolver>(std::vector<std::string>{missing.address()}),
       "  DNS: FAILED (lookup controller.test on " + missing.address() + ": no such host)\n"},
      {"found by the system", playedSystem({0, 0, {"127.0.0.7", "::1"}}),
       "  IP: 127.0.0.7, ::1\n  HTTPS: NOT reachable\n    [connect] controller.test:1 refused connection on port 1 — is the controller running?\n"},
      {"missing for the system", playedSystem({EAI_NONAME, 0, {}}),
       "  DNS: FAILED (lookup controller.test: no such host)\n"},
      {"the system's name server failing", playedSystem({EAI_AGAIN, 0, {}}),
       "  DNS: FAILED (lookup controller.test: server misbehaving: temporary failure in name resolution)\n"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(controllerSection("controller.test:1", c.resolver), head + c.want) << c.name;
  }
  EXPECT_GT(found.queries(), 0);
}

// Only the configured engine is reported, BIND for anything but PowerDNS.
TEST(VerboseDNSDetect, ReportsTheConfiguredEngineAndWhetherItsServerRuns) {
  struct Case {
    std::string engine;
    bool running;
    std::string want;
  } cases[] = {
      {"", true, "DNS Backend: BIND\n  named/bind server: running\n  Active view: internal\n  named.conf: /etc/n.conf\n"},
      {"bind9", false,
       "DNS Backend: BIND\n  named/bind server: NOT running\n  Active view: internal\n  named.conf: /etc/n.conf\n"},
      {"knot", true, "DNS Backend: BIND\n  named/bind server: running\n  Active view: internal\n  named.conf: /etc/n.conf\n"},
      {" PDNS ", true, "DNS Backend: PowerDNS\n  pdns_server process: running\n"},
      {"powerdns", false, "DNS Backend: PowerDNS\n  pdns_server process: NOT running\n"},
  };
  for (const auto& c : cases) {
    config::Config cfg;
    cfg.DNSServer = c.engine;
    cfg.ActiveView = "internal";
    cfg.NamedConfPath = "/etc/n.conf";
    testutil::FakeRunner runner;
    const bool pdns = c.want.starts_with("DNS Backend: PowerDNS");
    runner.answer(pdns ? "pgrep -x pdns_server" : "pgrep -x named", testutil::exited(c.running ? 0 : 1));
    runner.otherwise(testutil::exited(1));
    std::ostringstream out;
    cmd::verboseDNSDetect(cfg, out, runner);
    EXPECT_EQ(out.str(), c.want) << c.engine;
  }
}

// The verdict keeps its words; why follows on the next line, as the daemon
// diagnoses the same failure, naming the port the controller was asked on.
TEST(VerboseController, AnUnreachableControllerIsDiagnosed) {
  const std::string port = std::to_string(testutil::freeLoopbackPort());
  const std::string out = controllerSection("127.0.0.1:" + port, playedSystem({.addresses = {"127.0.0.1"}}));
  EXPECT_NE(out.find("\n  HTTPS: NOT reachable\n    [connect] 127.0.0.1:" + port + " refused connection on port " +
                           port + " — is the controller running?\n"),
            std::string::npos)
      << out;
}
