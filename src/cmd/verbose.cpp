#include "cmd/verbose.h"

#include <iostream>

#include "config/locator.h"
#include "controller/client.h"
#include "controller/diagnosis.h"
#include "controller/reply.h"
#include "controller/tls_options.h"
#include "dns/configured_engine.h"
#include "dns/engine_defaults.h"
#include "dns/healthcheck.h"
#include "netx/failure.h"
#include "netx/http_client.h"
#include "netx/resolver.h"
#include "netx/url.h"
#include "support/files.h"
#include "support/textfmt.h"
#include "support/utf8.h"

namespace vodarurer::cmd {

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// The limit of each phase of the checks: connect (the name's lookup
// included), the TLS handshake and the response header.
constexpr auto kPhaseLimit = 5s;

// Whole milliseconds, rounded down, on the steady clock, so that a change of the system time does
// not distort them.
std::chrono::milliseconds since(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
}

}  // namespace

HTTPSCheck checkHTTPSWithTLS(const std::string& host, const std::string& path, const netx::TLSOptions& tls,
                             std::shared_ptr<const netx::Resolver> resolver) {
  auto client = netx::NewHTTPClientWithPhases("", tls, kPhaseLimit, kPhaseLimit, kPhaseLimit, 10s, std::move(resolver));
  const auto start = Clock::now();
  auto request = netx::NewRequest("GET", "https://" + host + path, std::nullopt);
  if (!request) return {false, since(start), std::nullopt};
  auto response = client->Do(*request);
  HTTPSCheck check{false, since(start), std::nullopt, std::nullopt};
  if (!response) {
    check.serverKeyPin = netx::serverKeyPinOf(response.error());
    check.diagnosis = controller::classifyNetError(&response.error(), host, "GET", path)->message();
    return check;
  }
  const int status = (*response)->StatusCode();
  check.answered = status < 500;
  check.serverKeyPin = (*response)->ServerKeyPin();
  if (!check.answered) {
    // Of the page, only the start is shown; a page too long to read shows none.
    constexpr std::size_t kPageBytes = 64 << 10;
    auto page = controller::readBodyWithLimit(**response, kPageBytes, "https://" + host + path);
    check.diagnosis = controller::classifyHTTPError(status, page ? *page : "", host, path).message();
  }
  netx::DrainAndClose(response->get());
  return check;
}

namespace {

// Where the token came from, and what guards the link besides the trust
// store; false when the TLS settings cannot be honoured, and the controller
// is then not asked.
bool printLinkSecurity(const config::Config& cfg, const Result<config::TokenChoice>& token, std::ostream& out) {
  // A token that failed or is missing is just printed; the TLS settings alone decide the return
  // value.
  if (!token) {
    out << "  Token: FAILED (" << support::logText(token.error().message()) << ")\n";
  } else if (token->source.empty()) {
    out << "  Token: (not configured)\n";
  } else {
    out << "  Token: from " << support::logText(token->source) << "\n";
  }
  auto tls = controller::tlsOptionsFor(cfg);
  if (!tls) {
    out << "  TLS: FAILED (" << support::logText(tls.error().message()) << ")\n";
    return false;
  }
  if (!cfg.ControllerPins.empty()) {
    out << "  Pinned keys: " << cfg.ControllerPins.size()
        << (tls->insecure ? " — certificate verification is off: the pinned key is the only check\n"
                          : ", checked besides the certificate\n");
  }
  if (tls->identity) out << "  Client certificate: " << support::logText(cfg.ClientCert) << "\n";
  return true;
}

}  // namespace

void verboseDNSDetect(const config::Config& cfg, std::ostream& out, const support::ProcessRunner& runner) {
  out << dns::describeConfiguredEngine(cfg, runner);
}

void verboseController(const config::Config& cfg, const Result<config::TokenChoice>& token,
                       const std::shared_ptr<const netx::Resolver>& resolver, std::ostream& out) {
  const std::string host(support::trimUnicodeSpace(cfg.Controller));
  out << "Gridmoor Controller:\n";
  if (host.empty()) {
    out << "  Host: (not configured)\n";
    return;
  }
  out << "  Host: " << support::logText(host) << "\n";
  if (!printLinkSecurity(cfg, token, out)) return;
  // The address may carry a port ("ctrl.example:8443"); only the name is
  // looked up.
  auto parts = netx::parseURL("https://" + host);
  auto addresses = resolver->lookupHost(parts ? parts->host : host, Clock::now() + kPhaseLimit);
  if (!addresses) {
    out << "  DNS: FAILED (" << support::logText(addresses.error().message()) << ")\n";
    return;
  }
  out << "  IP: " << support::join(*addresses, ", ") << "\n";
  auto client = controller::NewFromConfig(cfg);
  if (!client) return;  // printLinkSecurity has said why
  HTTPSCheck https = checkHTTPSWithTLS(host, "/login", client->tlsOptions(), resolver);
  if (!https.answered) {
    out << "  HTTPS: NOT reachable\n";
    if (https.diagnosis) out << "    " << support::logText(*https.diagnosis) << "\n";
  } else {
    out << "  HTTPS: Reachable (" << https.took.count() << " ms)\n";
  }
  // For controller_pin_sha256; shown when refused too, to compare.
  if (https.serverKeyPin) out << "  Server key: " << *https.serverKeyPin << "\n";
  if (!https.answered) return;
  const auto start = Clock::now();
  auto reply = client->request("GET", "/api/last_seen");
  if (!reply) {
    out << "  API: FAILED (" << support::logText(reply.error().message()) << ")\n";
  } else {
    out << "  API: Authorized (" << since(start).count() << " ms)\n";
  }
}

void runVerbose(const std::string& cfgPath, bool allowUnsafe, const support::System& system) {
  std::ostream& out = std::cout;
  auto loaded = config::LoadDefault(cfgPath, allowUnsafe, dns::configDefaults(dns::ConfigUse::daemon, system), system);
  if (!loaded) {
    out << "Config: could not load (" << support::logText(loaded.error().message()) << ")\n";
    return;
  }
  auto abs = support::absolutePath(loaded->path);
  out << "Config: " << support::logText(abs ? *abs : loaded->path) << "\n\n";
  verboseDNSDetect(loaded->config, out, support::systemRunner());
  out << "\n";
  config::Config& cfg = loaded->config;
  auto token = config::chooseToken(cfg, system);
  cfg.Token = token ? token->token : "";
  // The daemon's resolver, with its fallback when the host has no resolver
  // configuration, so that the answer here is the daemon's answer.
  verboseController(cfg, token, netx::NewResolverWithFallback({}), out);
  out << std::flush;
  // A client of its own, as the daemon would build it; without the slave
  // list the report still audits the configuration.
  auto client = controller::NewFromConfig(cfg, system);
  auto slaves = client ? client->FetchSlaveIPs() : Result<std::vector<std::string>>(std::vector<std::string>{});
  out << dns::RunHealthCheck(dns::SlaveList(slaves ? *slaves : std::vector<std::string>{}), cfg).String() << std::flush;
}

}  // namespace vodarurer::cmd
