#include "netx/http_client.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

#include "netx/transfer.h"
#include "netx/trust_store.h"
#include "netx/url.h"
#include "support/textfmt.h"
#include "support/utf8.h"

namespace vodarurer::netx {

using namespace std::chrono_literals;

namespace {

std::chrono::nanoseconds orDefault(std::chrono::nanoseconds limit, std::chrono::nanoseconds fallback) {
  return limit > 0ns ? limit : fallback;
}

// The parameter is unsigned because std::isalnum is undefined for negative values other than EOF;
// a char from isToken is converted on the call, so byte 0xE9 arrives as 233.
bool isTokenChar(unsigned char c) {
  if (std::isalnum(c)) return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(char(c)) != std::string_view::npos;
}

bool isToken(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return isTokenChar(c); });
}

// CR and LF fall below 0x20 and are refused, so a value cannot start a header line of its own.
// Tab, bytes from 0x80 up and an empty value pass.
bool isValidHeaderValue(std::string_view v) {
  return std::none_of(v.begin(), v.end(), [](char c) {
    auto u = static_cast<unsigned char>(c);
    return (u < 0x20 && u != '\t') || u == 0x7F;
  });
}

// "GET" becomes "Get", as the operation is named in error texts.
std::string operationName(const std::string& method) {
  std::string op = support::toLowerUnicode(method);
  if (!op.empty()) op[0] = char(std::toupper(static_cast<unsigned char>(op[0])));
  return op;
}

// Stops at the first bad header. For a bad value the error names the header alone, so the value
// does not appear in error texts.
std::optional<Error> invalidHeader(const std::vector<Header>& headers) {
  for (const Header& h : headers) {
    if (!isToken(h.name)) return Error("net/http: invalid header field name " + support::quote(h.name));
    if (!isValidHeaderValue(h.value)) {
      return Error("net/http: invalid header field value for " + support::quote(h.name));
    }
  }
  return std::nullopt;
}

}  // namespace

// The parsed parts serve only as a check here; the request keeps the URL as text, and Do parses it
// again.
Result<Request> NewRequest(std::string method, std::string url, std::optional<std::string> body) {
  if (!isToken(method)) return fail("net/http: invalid method " + support::quote(method));
  if (auto parts = parseURL(url); !parts) return fail(parts.error());
  return Request{std::move(method), std::move(url), {}, std::move(body)};
}

Response::Response(std::unique_ptr<Transfer> transfer, std::shared_ptr<TransferPool> pool)
    : transfer_(std::move(transfer)), pool_(std::move(pool)) {}

Response::~Response() { close(); }

int Response::StatusCode() const { return transfer_ ? transfer_->status() : 0; }

std::optional<std::string> Response::Header(const std::string& name) const {
  return transfer_ ? transfer_->header(name) : std::nullopt;
}

std::optional<std::string> Response::ServerKeyPin() const {
  return transfer_ ? transfer_->serverKeyPin() : std::nullopt;
}

Result<std::size_t> Response::read(char* buf, std::size_t n) {
  if (!transfer_) return fail("http: read on closed response body");
  return transfer_->readBody(buf, n);
}

// A null transfer_ marks a closed response: a second close, or the destructor after one, then
// returns at once, StatusCode gives 0 and read fails.
void Response::close() {
  if (!transfer_) return;
  transfer_->finish();
  pool_->release(std::move(transfer_));
}

// Members are initialised in the order the class declares them, so settings_ must stay first: the
// limits and the local address are read from it after the parameter has been moved away.
HTTPClient::HTTPClient(ClientSettings settings)
    : settings_(std::move(settings)),
      limits_{orDefault(settings_.connectTimeout, 5s), orDefault(settings_.responseHeaderTimeout, 5s),
              orDefault(settings_.tlsHandshakeTimeout, 5s), orDefault(settings_.overallTimeout, 10s)},
      localAddress_(localAddressFor(settings_.bindAddress)),
      pool_(std::make_shared<TransferPool>()) {}

HTTPClient::~HTTPClient() = default;

Result<std::unique_ptr<Response>> HTTPClient::Do(const Request& request) {
  auto url = parseURL(request.url);
  if (!url) return fail(url.error());
  std::string op = operationName(request.method) + " " + support::quote(request.url);
  if (auto bad = invalidHeader(request.headers)) return failWrap(op, *bad);

  TransferConfig config;
  config.limits = limits_;
  config.localAddress = localAddress_;
  config.tls = &settings_.tls;
  const TrustStore trust = settings_.caFile.empty() ? systemTrustStore() : TrustStore{settings_.caFile, ""};
  config.caFile = trust.file;
  config.caPath = trust.dir;
  config.resolver = settings_.resolver.get();

  auto transfer = pool_->acquire();
  Status st = transfer->start(request, *url, config);
  if (st) st = transfer->awaitHeaders();
  if (!st) {
    transfer->finish();
    pool_->release(std::move(transfer));
    return failWrap(op, st.error());
  }
  return std::make_unique<Response>(std::move(transfer), pool_);
}

std::shared_ptr<HTTPClient> NewHTTPClient(ClientSettings settings) {
  return std::make_shared<HTTPClient>(std::move(settings));
}

std::shared_ptr<HTTPClient> NewHTTPClientWithPhases(const std::string& bindAddress, const TLSOptions& tls,
                                                    std::chrono::nanoseconds connectTimeout,
                                                    std::chrono::nanoseconds responseHeaderTimeout,
                                                    std::chrono::nanoseconds tlsHandshakeTimeout,
                                                    std::chrono::nanoseconds overallTimeout,
                                                    std::shared_ptr<const Resolver> resolver) {
  ClientSettings s;
  s.bindAddress = bindAddress;
  s.tls = tls;
  s.connectTimeout = connectTimeout;
  s.responseHeaderTimeout = responseHeaderTimeout;
  s.tlsHandshakeTimeout = tlsHandshakeTimeout;
  s.overallTimeout = overallTimeout;
  s.resolver = std::move(resolver);
  return NewHTTPClient(std::move(s));
}

void DrainAndClose(Response* response) {
  if (!response) return;
  char buf[16 << 10];
  for (;;) {
    // An error has to end the loop just as the end of the body does: read returns the same failure
    // on every later call, so going on would never finish.
    auto n = response->read(buf, sizeof buf);
    if (!n || *n == 0) break;
  }
  response->close();
}

}  // namespace vodarurer::netx
