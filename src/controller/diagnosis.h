#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/error.h"

// Plain-language diagnoses of failed controller requests: what to fix (the
// name, the certificate, the firewall, the token, the controller), each
// starting with a category tag such as "[dns]" or "[auth]". They only build
// the text; retrying is IsTransientNet's decision.
namespace vodarurer::controller {

// Diagnoses a transport failure from its whole text, which starts with the
// method and the quoted URL. The transport's error is not kept as a cause.
// Nothing when there is no error.
std::optional<Error> classifyNetError(const Error* err, std::string_view host, std::string_view method,
                                      std::string_view path);

// Diagnoses an unwelcome HTTP status, with up to 200 bytes of the body
// where the status calls for it.
Error classifyHTTPError(int status, std::string_view body, std::string_view host, std::string_view path);

// The short form of a failed request's error, for monitoring: the category
// of its diagnosis without brackets ("dns", "pin", "client-cert", "tls",
// "connect", "network", "timeout", "auth", "api", "server", "cloudflare",
// "http"); "http" too for a retried status whose attempts ran out; "other"
// for anything else.
std::string shortDiagnosis(const Error& err);

// Every short diagnosis there is, in the order above, "other" last.
const std::vector<std::string>& shortDiagnosisKinds();

}  // namespace vodarurer::controller
