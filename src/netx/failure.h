#pragma once

#include <curl/curl.h>

#include <optional>
#include <string>
#include <string_view>

#include "support/error.h"

// Turns libcurl's failures into the texts of the platform's own network
// stack ("dial tcp 10.0.0.1:443: connect: connection refused", "x509:
// certificate signed by unknown authority", "unexpected EOF" ...), which
// the controller client's diagnosis and IsTransientNet recognise.
namespace vodarurer::netx {

// Where a request stood when it failed.
enum class Phase {
  connecting,       // name lookup and TCP connect
  tlsHandshake,     // connected, TLS not yet established
  sendingRequest,   // request being written
  awaitingHeaders,  // request written, response header not yet complete
  readingBody,      // response header complete
};

// What libcurl and the socket layer told about a failed transfer.
struct FailureFacts {
  CURLcode code = CURLE_OK;
  Phase phase = Phase::connecting;
  int osErrno = 0;        // CURLINFO_OS_ERRNO
  long verifyResult = 0;  // CURLINFO_SSL_VERIFYRESULT (an X509_V_ERR_* code)
  std::string detail;     // libcurl's error buffer, or its text for the code
  std::string host;       // from the URL
  std::string dialTarget; // "ip:port" connected or tried, else "host:port"
  std::string local;      // "ip:port" of our end, empty when unknown
  std::string remote;     // "ip:port" of the peer, empty when unknown
  std::string serverKeyPin;  // of the key the server showed, when known (key_pins.h)
  // This transfer's own handshake showed a client certificate, and no byte
  // of a reply came after it.
  bool clientCertificateUnanswered = false;
};

// The cause of a failed transfer (without the method and URL in front).
Error describeFailure(const FailureFacts& facts);

// The start of the cause when the server hung up right after a handshake
// that showed our client certificate (describeFailure).
inline constexpr std::string_view kClosedAfterClientCertificate =
    "tls: connection closed right after the handshake that showed our client certificate";

// The pin of the server's key that a refusal for a pin mismatch names,
// looked for along the error's chain.
std::optional<std::string> serverKeyPinOf(const Error& err);

// The cause when one of the client's own limits ran out in the given phase:
// the overall limit, or the limit of the phase itself. Every time-out
// carries ETIMEDOUT.
Error describeTimeout(Phase phase, bool overallLimit, const std::string& dialTarget);

}  // namespace vodarurer::netx
