#pragma once

#include <chrono>
#include <memory>
#include <ostream>
#include <string>

#include "config/config.h"
#include "config/token_source.h"
#include "netx/http_client.h"
#include "netx/resolver.h"
#include "support/runner.h"
#include "support/system.h"

namespace vodarurer::cmd {

// `vodarurer -v`: the administrator's quick check of an installation, printed
// to standard output. Nothing it finds stops it.
void runVerbose(const std::string& cfgPath, bool allowUnsafe, const support::System& system);

void verboseDNSDetect(const config::Config& cfg, std::ostream& out, const support::ProcessRunner& runner);
// cfg carries the token chosen; token says where it came from, or why none
// could be taken. The controller's name is looked up, and the HTTPS check
// made, through the resolver given.
void verboseController(const config::Config& cfg, const Result<config::TokenChoice>& token,
                       const std::shared_ptr<const netx::Resolver>& resolver, std::ostream& out);

struct HTTPSCheck {
  bool answered = false;
  std::chrono::milliseconds took{0};
  std::optional<std::string> serverKeyPin;  // when the handshake got that far
  // Why it did not answer, as the daemon diagnoses a failed request ("[tls]
  // certificate error for ...").
  std::optional<std::string> diagnosis;
};
// Whether https://<host><path> answers with a status below 500, under the
// TLS the controller link uses.
HTTPSCheck checkHTTPSWithTLS(const std::string& host, const std::string& path, const netx::TLSOptions& tls,
                             std::shared_ptr<const netx::Resolver> resolver);

}  // namespace vodarurer::cmd
