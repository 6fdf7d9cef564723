#include "netx/failure.h"

#include <cerrno>
#include <cstring>

#include <fmt/format.h>

namespace vodarurer::netx {

// How a failure becomes its text. Row by row, the first that fits:
//
//   own limit, phase connecting        "dial tcp <target>: i/o timeout"
//   own limit, phase TLS handshake     "net/http: TLS handshake timeout"
//   own limit, awaiting headers        "net/http: timeout awaiting response headers"
//   overall limit, connecting          "dial tcp <target>: i/o timeout (Client.Timeout exceeded while awaiting headers)"
//   overall limit, before the headers  "context deadline exceeded (Client.Timeout exceeded while awaiting headers)"
//   overall limit, reading the body    "context deadline exceeded (Client.Timeout or context cancellation while reading body)"
//   CURLE_OPERATION_TIMEDOUT (28)      as the row of the own limit of its phase
//   CURLE_COULDNT_RESOLVE_HOST (6)     "dial tcp: lookup <host>: no such host" (libcurl does not
//                                      tell a missing name from a failing name server)
//   CURLE_COULDNT_RESOLVE_PROXY (5)    "proxyconnect tcp: <detail>"
//   CURLE_COULDNT_CONNECT (7)          errno ETIMEDOUT: "dial tcp <target>: i/o timeout";
//                                      other errno: "dial tcp <target>: connect: <strerror>"
//                                      ("connection refused", "no route to host",
//                                      "network is unreachable" ...); no errno: "... connect: <detail>"
//   CURLE_PEER_FAILED_VERIFICATION (60) "tls: failed to verify certificate: x509: <reason>": an
//                                      unknown or self-signed issuer gives "certificate signed by
//                                      unknown authority", a wrong name "certificate is not valid
//                                      for <host>", anything else OpenSSL's own reason
//   CURLE_SSL_PINNEDPUBKEYNOTMATCH (90) "tls: server public key <pin> matches no pinned key" (the pin
//                                      of the key shown, when known)
//   the server's TLS alert about our   "remote error: tls: <alert>" ("bad certificate", "unknown ca",
//   certificate, in any code, and      "certificate required" ...): the server refused the client
//   CURLE_SSL_CLIENTCERT (98)          certificate, or wanted one
//   after our own handshake showed a    "tls: connection closed right after the handshake that showed our
//   client certificate, no reply and    client certificate": under TLS 1.3 a server refuses the
//   CURLE_SEND_ERROR, CURLE_RECV_ERROR  certificate after the client's handshake has ended, and its
//   or CURLE_GOT_NOTHING                alert is lost when the request meets the closed connection
//                                      first; neither a socket error nor its words ("broken pipe")
//                                      are kept, so that it is not retried, as the alert is not
//   CURLE_SSL_CACERT_BADFILE (77), CURLE_SSL_CERTPROBLEM (58), CURLE_SSL_ISSUER_ERROR (83)
//                                      "tls: certificate problem: <detail>"
//   CURLE_SSL_CONNECT_ERROR (35)       errno set: "read tcp <local>-><remote>: read: <strerror>";
//                                      peer hung up: "EOF"; else "tls handshake failure: <detail>"
//   CURLE_GOT_NOTHING (52)             "EOF"
//   CURLE_PARTIAL_FILE (18)            "unexpected EOF"
//   CURLE_RECV_ERROR (56)              errno set: "read tcp <local>-><remote>: read: <strerror>", the
//                                      errno named in libcurl's message preferred
//                                      (e.g. "connection reset by peer"); else "EOF" before the
//                                      headers, "unexpected EOF" in the body
//   CURLE_SEND_ERROR (55)              errno set: "write tcp <local>-><remote>: write: <strerror>"
//                                      (e.g. "broken pipe"); else "write tcp: <detail>"
//   CURLE_WEIRD_SERVER_REPLY (8)       "malformed HTTP response: <detail>"
//   CURLE_HTTP2 (16), CURLE_HTTP2_STREAM (92)  "http2: <detail>"
//   CURLE_PROXY (97)                   "proxyconnect tcp: <detail>"
//   anything else                      "<detail>"
//
// Every row keeps the socket error number when there is one, so that
// IsTransientNet sees resets and time-outs along the chain.

namespace {

// X509_V_ERR_* codes meaning the chain does not end at a trusted authority.
constexpr long kX509UnableToGetIssuerCert = 2;
constexpr long kX509DepthZeroSelfSigned = 18;
constexpr long kX509SelfSignedInChain = 19;
constexpr long kX509UnableToGetIssuerCertLocally = 20;
constexpr long kX509UnableToVerifyLeafSignature = 21;
constexpr long kX509HostnameMismatch = 62;
constexpr long kX509IPAddressMismatch = 64;

std::string socketPair(const FailureFacts& f) {
  if (f.local.empty() || f.remote.empty()) return "tcp";
  return "tcp " + f.local + "->" + f.remote;
}

std::string stripPrefix(const std::string& text, std::string_view prefix) {
  if (text.compare(0, prefix.size(), prefix) == 0) return text.substr(prefix.size());
  return text;
}

std::string verifyReason(const FailureFacts& f) {
  switch (f.verifyResult) {
    case kX509UnableToGetIssuerCert:
    case kX509DepthZeroSelfSigned:
    case kX509SelfSignedInChain:
    case kX509UnableToGetIssuerCertLocally:
    case kX509UnableToVerifyLeafSignature:
      return "certificate signed by unknown authority";
    case kX509HostnameMismatch:
    case kX509IPAddressMismatch:
      return "certificate is not valid for " + f.host;
    default:
      break;
  }
  // libcurl's own name check reports no verification code.
  if (f.detail.find("subject name") != std::string::npos ||
      f.detail.find("does not match target host") != std::string::npos) {
    return "certificate is not valid for " + f.host;
  }
  return stripPrefix(f.detail, "SSL certificate problem: ");
}

bool peerHungUp(const FailureFacts& f) {
  return f.detail.find("SSL_ERROR_SYSCALL") != std::string::npos ||
         f.detail.find("unexpected eof") != std::string::npos;
}

// The socket error libcurl wrote into its message at the moment of the
// failure ("Recv failure: Connection reset by peer"). The error number it
// reports separately is the last one seen, which closing the broken
// connection can overwrite (a reset read then reads as a broken pipe).
int errnoNamedIn(const std::string& detail) {
  for (int e : {ECONNRESET, ECONNABORTED, EPIPE, ETIMEDOUT, EHOSTUNREACH, ENETUNREACH, ECONNREFUSED}) {
    if (detail.find(std::strerror(e)) != std::string::npos) return e;
  }
  return 0;
}

// The description of a TLS alert the server sent about the certificate it
// asked of us, from OpenSSL's reason text in libcurl's message ("...
// tlsv1 alert unknown ca, errno 0"); empty for any other failure. An alert
// can only be about a certificate the server received: the client's.
std::string clientCertificateAlert(const std::string& detail) {
  for (std::string_view version : {"sslv3 alert ", "tlsv1 alert ", "tlsv13 alert "}) {
    std::size_t at = detail.find(version);
    if (at == std::string::npos) continue;
    std::string alert = detail.substr(at + version.size());
    alert = alert.substr(0, alert.find_first_of(",\n"));
    if (alert.find("certificate") != std::string::npos || alert == "unknown ca" || alert == "access denied") {
      return alert;
    }
  }
  return "";
}

Error socketError(const FailureFacts& f, const char* op) {
  int named = errnoNamedIn(f.detail);
  return Error::fromErrno(fmt::format("{} {}: {}", op, socketPair(f), op), named ? named : f.osErrno);
}

}  // namespace

Error describeTimeout(Phase phase, bool overallLimit, const std::string& dialTarget) {
  std::string text;
  if (!overallLimit) {
    switch (phase) {
      case Phase::connecting: text = "dial tcp " + dialTarget + ": i/o timeout"; break;
      case Phase::tlsHandshake: text = "net/http: TLS handshake timeout"; break;
      default: text = "net/http: timeout awaiting response headers"; break;
    }
  } else if (phase == Phase::connecting) {
    text = "dial tcp " + dialTarget + ": i/o timeout (Client.Timeout exceeded while awaiting headers)";
  } else if (phase == Phase::readingBody) {
    text = "context deadline exceeded (Client.Timeout or context cancellation while reading body)";
  } else {
    text = "context deadline exceeded (Client.Timeout exceeded while awaiting headers)";
  }
  return Error(text, ETIMEDOUT);
}

namespace {

constexpr std::string_view kPinMismatch = "tls: server public key ";
constexpr std::string_view kPinMismatchEnd = " matches no pinned key";

}  // namespace

std::optional<std::string> serverKeyPinOf(const Error& err) {
  for (const Error* e = &err; e; e = e->cause()) {
    const std::string& text = e->message();
    if (!text.starts_with(kPinMismatch) || !text.ends_with(kPinMismatchEnd)) continue;
    std::string pin = text.substr(kPinMismatch.size(), text.size() - kPinMismatch.size() - kPinMismatchEnd.size());
    if (!pin.empty()) return pin;
  }
  return std::nullopt;
}

namespace {

bool closedEarly(CURLcode code) {
  return code == CURLE_SEND_ERROR || code == CURLE_RECV_ERROR || code == CURLE_GOT_NOTHING;
}

Error describeByCode(const FailureFacts& f) {
  switch (f.code) {
    case CURLE_OPERATION_TIMEDOUT:
      return describeTimeout(f.phase, false, f.dialTarget);
    case CURLE_COULDNT_RESOLVE_HOST:
      return Error("dial tcp: lookup " + f.host + ": no such host");
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_PROXY:
      return Error("proxyconnect tcp: " + f.detail, f.osErrno);
    case CURLE_COULDNT_CONNECT:
      if (f.osErrno == ETIMEDOUT) return Error("dial tcp " + f.dialTarget + ": i/o timeout", ETIMEDOUT);
      if (f.osErrno != 0) return Error::fromErrno("dial tcp " + f.dialTarget + ": connect", f.osErrno);
      return Error("dial tcp " + f.dialTarget + ": connect: " + f.detail);
    case CURLE_PEER_FAILED_VERIFICATION:
      return Error("tls: failed to verify certificate: x509: " + verifyReason(f));
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
      if (f.serverKeyPin.empty()) return Error("tls: server public key matches no pinned key");
      return Error(std::string(kPinMismatch) + f.serverKeyPin + std::string(kPinMismatchEnd));
    case CURLE_SSL_CLIENTCERT:
      return Error("remote error: tls: certificate required");
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_ISSUER_ERROR:
      return Error("tls: certificate problem: " + f.detail);
    case CURLE_SSL_CONNECT_ERROR:
      if (f.osErrno != 0) return socketError(f, "read");
      if (peerHungUp(f)) return Error("EOF");
      return Error("tls handshake failure: " + f.detail);
    case CURLE_GOT_NOTHING:
      return Error("EOF");
    case CURLE_PARTIAL_FILE:
      return Error("unexpected EOF");
    case CURLE_RECV_ERROR:
      if (f.osErrno != 0) return socketError(f, "read");
      return Error(f.phase == Phase::readingBody ? "unexpected EOF" : "EOF");
    case CURLE_SEND_ERROR:
      if (f.osErrno != 0) return socketError(f, "write");
      return Error("write " + socketPair(f) + ": " + f.detail);
    case CURLE_WEIRD_SERVER_REPLY:
      return Error("malformed HTTP response: " + f.detail);
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
      return Error("http2: " + f.detail, f.osErrno);
    default:
      return Error(f.detail, f.osErrno);
  }
}

}  // namespace

Error describeFailure(const FailureFacts& f) {
  if (std::string alert = clientCertificateAlert(f.detail); !alert.empty()) return Error("remote error: tls: " + alert);
  if (f.clientCertificateUnanswered && closedEarly(f.code)) return Error(std::string(kClosedAfterClientCertificate));
  return describeByCode(f);
}

}  // namespace vodarurer::netx
