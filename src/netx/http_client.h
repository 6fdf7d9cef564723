#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "netx/client_identity.h"
#include "netx/resolver.h"
#include "support/error.h"

namespace vodarurer::netx {

struct Header {
  std::string name;
  std::string value;
};

struct Request {
  std::string method;
  std::string url;
  std::vector<Header> headers;
  // Absent: no body (POST, PUT and PATCH still announce an empty one).
  std::optional<std::string> body;
};

// A request for an absolute http(s) URL; the error reads parse "<url>": ...
Result<Request> NewRequest(std::string method, std::string url, std::optional<std::string> body);

class Transfer;
class TransferPool;

// A response whose header is in and whose body is read as it arrives.
// Close it (or let it go) before the client is asked again from the same
// thread: a body read to its end leaves the connection for the next request,
// an unfinished one closes it.
class Response {
 public:
  Response(std::unique_ptr<Transfer> transfer, std::shared_ptr<TransferPool> pool);
  ~Response();
  Response(const Response&) = delete;
  Response& operator=(const Response&) = delete;

  int StatusCode() const;
  // A header of the response (the last one of that name); nullopt when absent.
  std::optional<std::string> Header(const std::string& name) const;
  // The pin of the key the server showed when this connection was made
  // (key_pins.h); nothing on a connection kept from an earlier request.
  std::optional<std::string> ServerKeyPin() const;

  // Up to n bytes of the body; 0 at its end. A failure (connection dropped,
  // overall limit) is returned again on every later call.
  Result<std::size_t> read(char* buf, std::size_t n);
  void close();

 private:
  std::unique_ptr<Transfer> transfer_;
  std::shared_ptr<TransferPool> pool_;
};

// The limits of one request, each applied to its own phase.
struct PhaseLimits {
  std::chrono::nanoseconds connect;         // name lookup and TCP connect
  std::chrono::nanoseconds responseHeader;  // from the request written to the header complete
  std::chrono::nanoseconds tlsHandshake;
  std::chrono::nanoseconds overall;         // from the start to the end of the body
};

// What the client checks of the server, and shows of itself, in TLS. TLS
// 1.2 is the least version it speaks, whatever is set here.
struct TLSOptions {
  // No certificate chain or host-name verification (pins still hold).
  bool insecure = false;
  // Pins of the server's public key as pinList makes them; empty: none.
  // A server whose key matches none is refused before anything is sent.
  std::string pinnedKeys;
  std::optional<ClientIdentity> identity;
};

struct ClientSettings {
  std::string bindAddress;  // used when it is a literal IP address, else ignored
  TLSOptions tls;
  // Zero or less: 5s for the three phases, 10s overall.
  std::chrono::nanoseconds connectTimeout{0};
  std::chrono::nanoseconds responseHeaderTimeout{0};
  std::chrono::nanoseconds tlsHandshakeTimeout{0};
  std::chrono::nanoseconds overallTimeout{0};
  // A PEM file of trusted authorities (tests and the demo). Empty: the
  // system's trust store as systemTrustStore finds it (SSL_CERT_FILE and
  // SSL_CERT_DIR, then each family's usual bundle).
  std::string caFile;
  // nullptr: libcurl resolves names itself. See NewResolverWithFallback.
  std::shared_ptr<const Resolver> resolver;
};

// An HTTPS client over libcurl for one controller: kept-alive connections
// (HTTP/2 when the server offers it), proxy settings from the environment
// (https_proxy, HTTPS_PROXY, NO_PROXY; never for loopback hosts), the local
// source address, and separate limits for each phase of a request.
//
// Nothing the caller sends goes anywhere but the request's URL: redirects
// are never followed (a 3xx is the reply), and through a proxy the request
// travels inside a TLS tunnel (CONNECT) whose opening names only the host
// and port; the caller's headers are not shown to the proxy.
//
// libcurl has one connect limit covering lookup, TCP and TLS, and none for
// the TLS handshake or the response header alone, so the client drives each
// transfer itself through a multi handle: between socket events it reads
// the phase times libcurl records (CURLINFO_CONNECT_TIME_T,
// CURLINFO_APPCONNECT_TIME_T, CURLINFO_PRETRANSFER_TIME_T and the bytes
// uploaded), notes when each phase ended, and abandons the transfer when
// the limit of the current phase or the overall limit runs out; the poll
// waits no longer than the nearest limit. The response header is complete
// when the blank line after a final (non-1xx) status arrives.
//
// Several threads may use one client: each request takes an idle transfer
// (an easy handle with its own connection cache) or makes one; up to 10
// idle ones are kept. Connections idle for more than 30s are not reused.
class HTTPClient {
 public:
  explicit HTTPClient(ClientSettings settings);
  ~HTTPClient();
  HTTPClient(const HTTPClient&) = delete;
  HTTPClient& operator=(const HTTPClient&) = delete;

  // Sends the request and waits for the response header. Errors read
  // <Method> "<url>": <cause>, e.g. Get "https://h/api/x": dial tcp
  // 10.0.0.1:443: connect: connection refused.
  Result<std::unique_ptr<Response>> Do(const Request& request);

  const PhaseLimits& limits() const { return limits_; }
  const std::optional<std::string>& localAddress() const { return localAddress_; }

 private:
  ClientSettings settings_;
  PhaseLimits limits_;
  std::optional<std::string> localAddress_;
  std::shared_ptr<TransferPool> pool_;
};

std::shared_ptr<HTTPClient> NewHTTPClient(ClientSettings settings);

// The client of the controller link. Unless another is given, its resolver
// is the daemon's: the system's own, or the fallback when the resolver
// configuration is missing or empty (NewResolverWithFallback).
std::shared_ptr<HTTPClient> NewHTTPClientWithPhases(
    const std::string& bindAddress, const TLSOptions& tls, std::chrono::nanoseconds connectTimeout,
    std::chrono::nanoseconds responseHeaderTimeout, std::chrono::nanoseconds tlsHandshakeTimeout,
    std::chrono::nanoseconds overallTimeout, std::shared_ptr<const Resolver> resolver = NewResolverWithFallback({}));

// Reads the rest of the body and throws it away (errors ignored), then
// closes the response, so that its connection can serve the next request.
// Does nothing for nullptr.
void DrainAndClose(Response* response);

}  // namespace vodarurer::netx
