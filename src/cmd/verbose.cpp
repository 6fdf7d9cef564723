#include "cmd/verbose.h"

#include <netdb.h>
#include <sys/socket.h>

#include <arpa/inet.h>

#include <iostream>

#include <fmt/format.h>

#include "config/locator.h"
#include "controller/client.h"
#include "controller/diagnosis.h"
#include "controller/reply.h"
#include "controller/tls_options.h"
#include "dns/engine_defaults.h"
#include "dns/engine_detect.h"
#include "dns/engine_kind.h"
#include "dns/healthcheck.h"
#include "netx/failure.h"
#include "netx/http_client.h"
#include "netx/url.h"
#include "support/files.h"
#include "support/textfmt.h"
#include "support/utf8.h"

namespace vodarurer::cmd {

namespace {

using Clock = std::chrono::steady_clock;

std::chrono::milliseconds since(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
}

// The host's addresses from the system resolver, as text.
Result<std::vector<std::string>> lookupHost(const std::string& host) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* res = nullptr;
  int rc = ::getaddrinfo(host.c_str(), nullptr, &hints, &res);
  if (rc != 0) {
    return fail(fmt::format("lookup {}: {}", host, rc == EAI_NONAME ? "no such host" : ::gai_strerror(rc)));
  }
  std::vector<std::string> out;
  for (addrinfo* ai = res; ai; ai = ai->ai_next) {
    char buf[INET6_ADDRSTRLEN] = {};
    const void* addr = ai->ai_family == AF_INET ? static_cast<const void*>(&reinterpret_cast<sockaddr_in*>(ai->ai_addr)->sin_addr)
                                                : static_cast<const void*>(&reinterpret_cast<sockaddr_in6*>(ai->ai_addr)->sin6_addr);
    if (::inet_ntop(ai->ai_family, addr, buf, sizeof buf)) {
      std::string text = buf;
      if (std::find(out.begin(), out.end(), text) == out.end()) out.push_back(text);
    }
  }
  ::freeaddrinfo(res);
  return out;
}

}  // namespace

HTTPSCheck checkHTTPSWithTLS(const std::string& host, const std::string& path, const netx::TLSOptions& tls) {
  using namespace std::chrono_literals;
  auto client = netx::NewHTTPClientWithPhases("", tls, 5s, 5s, 5s, 10s);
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

// Only the configured engine is reported; anything but PowerDNS reads as BIND.
void verboseDNSDetect(const config::Config& cfg, std::ostream& out, const support::ProcessRunner& runner) {
  if (dns::parseEngineKind(cfg.DNSServer) == dns::EngineKind::powerdns) {
    out << "DNS Backend: PowerDNS\n";
    out << (dns::isProcessRunningExactly(runner, "pdns_server") ? "  pdns_server process: running\n"
                                                                    : "  pdns_server process: NOT running\n");
    return;
  }
  out << "DNS Backend: BIND\n";
  out << (dns::isProcessRunningExactly(runner, "named") ? "  named/bind server: running\n"
                                                          : "  named/bind server: NOT running\n");
  if (!cfg.ActiveView.empty()) out << "  Active view: " << support::logText(cfg.ActiveView) << "\n";
  if (!cfg.NamedConfPath.empty()) out << "  named.conf: " << support::logText(cfg.NamedConfPath) << "\n";
}

void verboseController(const config::Config& cfg, const Result<config::TokenChoice>& token, std::ostream& out) {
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
  auto addresses = lookupHost(parts ? parts->host : host);
  if (!addresses) {
    out << "  DNS: FAILED (" << support::logText(addresses.error().message()) << ")\n";
    return;
  }
  out << "  IP: " << support::join(*addresses, ", ") << "\n";
  auto client = controller::NewFromConfig(cfg);
  if (!client) return;  // printLinkSecurity has said why
  HTTPSCheck https = checkHTTPSWithTLS(host, "/login", client->tlsOptions());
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

void runVerbose(const std::string& cfgPath, bool allowUnsafe) {
  std::ostream& out = std::cout;
  auto loaded = config::LoadDefault(cfgPath, allowUnsafe, dns::configDefaults(dns::ConfigUse::daemon));
  if (!loaded) {
    out << "Config: could not load (" << support::logText(loaded.error().message()) << ")\n";
    return;
  }
  auto abs = support::absolutePath(loaded->path);
  out << "Config: " << support::logText(abs ? *abs : loaded->path) << "\n\n";
  verboseDNSDetect(loaded->config, out, support::systemRunner());
  out << "\n";
  config::Config& cfg = loaded->config;
  auto token = config::chooseToken(cfg);
  cfg.Token = token ? token->token : "";
  verboseController(cfg, token, out);
  out << std::flush;
  // A client of its own, as the daemon would build it; without the slave
  // list the report still audits the configuration.
  auto client = controller::NewFromConfig(cfg);
  auto slaves = client ? client->FetchSlaveIPs() : Result<std::vector<std::string>>(std::vector<std::string>{});
  out << dns::RunHealthCheck(slaves ? *slaves : std::vector<std::string>{}, cfg).String() << std::flush;
}

}  // namespace vodarurer::cmd
