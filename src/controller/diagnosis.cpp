/*
 * Turns a transport error or an HTTP status into one tagged sentence of advice, and reads the tag
 * back out of such a sentence for monitoring. The transport side is a chain of checks in which the
 * first match wins, so their order is part of the logic: narrow causes stand before broader words
 * that the same text may also contain. Some checks search the whole lower-cased text, others look
 * only at how an error in the cause chain begins. A new tag must also be entered in
 * shortDiagnosisKinds, or shortDiagnosis reports it as "other".
 */
#include "controller/diagnosis.h"

#include <string>

#include <fmt/format.h>

#include "netx/failure.h"
#include "netx/url.h"
#include "support/utf8.h"

namespace vodarurer::controller {

namespace {

constexpr std::size_t kExcerptBytes = 200;

// Case counts here. The callers search lower-cased text, so a phrase with a capital letter would
// never match.
bool has(const std::string& text, std::string_view phrase) { return text.find(phrase) != std::string::npos; }

// Whether the failure's cause, or one of its own causes, begins so: the
// network layer's failures name their step first ("lookup <host>", "dial
// tcp ..."). The request's URL stands in the whole text too, so a word in
// it ("dns" in a path, "connect" in a host name) says nothing.
bool causedIn(const Error& err, std::initializer_list<std::string_view> steps) {
  // Starts with the error itself and goes down its causes. The messages are compared in their
  // original case, unlike the text given to has.
  for (const Error* e = &err; e; e = e->cause()) {
    for (auto step : steps) {
      if (e->message().starts_with(step)) return true;
    }
  }
  return false;
}

// The port the request went to: the controller's own when its address
// names one, else HTTPS's.
long portOf(std::string_view host) {
  // "host:8443" gives 8443; an address that cannot be parsed counts as 443.
  auto parts = netx::parseURL("https://" + std::string(host));
  return parts ? parts->port : 443;
}

std::string excerpt(std::string_view body) {
  std::string_view trimmed = support::trimUnicodeSpace(body);
  // Measured after trimming: 200 bytes are quoted whole, while 201 become the first 200 and three
  // dots.
  if (trimmed.size() <= kExcerptBytes) return std::string(trimmed);
  return std::string(trimmed.substr(0, kExcerptBytes)) + "...";
}

}  // namespace

std::optional<Error> classifyNetError(const Error* err, std::string_view host, std::string_view method,
                                      std::string_view path) {
  if (!err) return std::nullopt;
  const std::string& msg = err->message();
  // Used for matching only; the diagnoses quote msg, which keeps its original case.
  std::string text = support::toLowerUnicode(msg);
  // Stands before the general lookup check, which would also match a text such as "lookup host: no
  // such host" and give the vaguer advice.
  if (has(text, "no such host")) {
    return Error(fmt::format("[dns] cannot resolve {} (NXDOMAIN) — check DNS or SERVER_HOSTNAME in config", host));
  }
  // The lookup step may stand alone or behind the dial step. Taking both here keeps "dial tcp:
  // lookup host: i/o timeout" a DNS matter; further down it would count as a connection time-out
  // and blame the firewall.
  if (has(text, "server misbehaving") || causedIn(*err, {"lookup ", "dial tcp: lookup "})) {
    return Error(fmt::format(
        "[dns] DNS lookup failed for {}: {} — try setting DNS_SERVER_TYPE or check /etc/resolv.conf", host, msg));
  }
  // Ahead of the certificate row: these are about the controller's key and
  // our own certificate, and their fixes differ.
  if (causedIn(*err, {"tls: server public key "})) {
    return Error(fmt::format(
        "[pin] the public key of {} matches no pinned key: {} — the controller's key changed, or something in "
        "between answers for it; compare with the server key vodarurer -v shows, and change controller_pin_sha256 "
        "only for a key change you know of",
        host, msg));
  }
  // An alert such as "remote error: tls: bad certificate" contains the word the next check looks
  // for, and would there be blamed on the controller's certificate instead of ours.
  if (causedIn(*err, {"remote error: tls: ", netx::kClosedAfterClientCertificate})) {
    return Error(fmt::format(
        "[client-cert] {} refused our client certificate: {} — check client_cert and client_key: issued by an "
        "authority the controller trusts, current, and for client authentication",
        host, msg));
  }
  if (has(text, "x509") || has(text, "certificate")) {
    return Error(fmt::format(
        "[tls] certificate error for {}: {} — check the controller certificate (correct hostname? full chain "
        "installed? clock skew?); ALLOW_INSECURE_CERTS=TRUE disables ALL verification and should be a last "
        "resort on trusted networks only",
        host, msg));
  }
  // Follows the certificate check, so a handshake that failed over a certificate gets the more
  // exact advice. It also precedes the time-out checks, so a handshake that ran out of time is
  // tagged "tls".
  if (has(text, "tls handshake")) {
    return Error(
        fmt::format("[tls] TLS handshake failed with {}: {} — possible TLS version mismatch or cert issue", host, msg));
  }
  if (has(text, "connection refused")) {
    return Error(
        fmt::format("[connect] {} refused connection on port {} — is the controller running?", host, portOf(host)));
  }
  if (has(text, "no route to host")) {
    return Error(fmt::format("[connect] no route to {} — check network/firewall", host));
  }
  if (has(text, "network is unreachable")) {
    return Error(fmt::format("[connect] network unreachable for {} — check interface/routing", host));
  }
  // Compared in lower case because the text was lowered; it covers both a bare "EOF" and
  // "unexpected EOF".
  if (has(text, "eof")) {
    return Error(fmt::format(
        "[network] connection to {} dropped (unexpected EOF) on {} {} — possible MTU/fragmentation issue or "
        "proxy cutting the connection",
        host, method, path));
  }
  if (has(text, "connection reset by peer") || has(text, "broken pipe")) {
    return Error(fmt::format(
        "[network] connection to {} reset on {} {} — possible firewall/MTU issue or controller rejected the request",
        host, method, path));
  }
  bool timedOut = has(text, "i/o timeout") || has(text, "deadline exceeded");
  // A time-out while dialling means no connection was made, which points to a blocked port. Any
  // other time-out falls to the next check, which names the method and path because the request
  // itself was slow.
  if (timedOut && causedIn(*err, {"dial tcp"})) {
    return Error(
        fmt::format("[connect] connection to {} timed out — firewall blocking port {}?", host, portOf(host)));
  }
  if (timedOut) {
    return Error(fmt::format(
        "[timeout] request to {} {} {} timed out — slow controller, network congestion, or MTU issue on large "
        "payloads",
        host, method, path));
  }
  // Nothing matched, so the transport's own words are passed on whole.
  return Error(fmt::format("[network] {} {} {}: {}", method, host, path, msg));
}

// The body is quoted for 403, 500 and statuses without advice of their own, where the controller's
// words may add something; the other cases leave it out. Client::attempts handles 429, 502, 503
// and 504 itself and does not bring them here.
Error classifyHTTPError(int status, std::string_view body, std::string_view host, std::string_view path) {
  switch (status) {
    case 401:
      return Error(fmt::format("[auth] HTTP 401 from {}{} — TOKEN is invalid or missing. Check TOKEN in config",
                               host, path));
    case 403:
      return Error(fmt::format(
          "[auth] HTTP 403 from {}{} — access denied. Token may be wrong, or server IP not registered in "
          "controller. Response: {}",
          host, path, excerpt(body)));
    case 404:
      return Error(
          fmt::format("[api] HTTP 404 from {}{} — endpoint not found. Controller version mismatch?", host, path));
    case 405:
      return Error(
          fmt::format("[api] HTTP 405 from {}{} — method not allowed. Controller version mismatch?", host, path));
    case 413:
      return Error(
          fmt::format("[api] HTTP 413 from {}{} — payload too large. Too many zones in one batch?", host, path));
    case 419:
      return Error(fmt::format(
          "[auth] HTTP 419 from {}{} — CSRF token mismatch. This usually means the controller's Laravel session "
          "expired or TOKEN is wrong",
          host, path));
    case 500:
      return Error(fmt::format(
          "[server] HTTP 500 from {}{} — controller internal error. Check controller logs. Response: {}", host, path,
          excerpt(body)));
    default:
      break;
  }
  // Both ends belong to the range: 524 gets this text, 525 the general one below.
  if (status >= 520 && status <= 524) {
    return Error(fmt::format(
        "[cloudflare] HTTP {} from {}{} — Cloudflare error. Controller's origin server may be down", status, host,
        path));
  }
  return Error(fmt::format("[http] HTTP {} from {}{}: {}", status, host, path, excerpt(body)));
}

const std::vector<std::string>& shortDiagnosisKinds() {
  // Built at the first call and kept until the program ends, so callers may hold on to the
  // reference.
  static const std::vector<std::string> kinds = {"dns",     "pin",  "client-cert", "tls",    "connect",
                                                 "network", "timeout", "auth",     "api",    "server",
                                                 "cloudflare", "http", "other"};
  return kinds;
}

std::string shortDiagnosis(const Error& err) {
  std::string_view msg = err.message();
  // The error of a retried status carries no bracketed tag and would otherwise come out as
  // "other".
  if (msg.starts_with("controller http ")) return "http";
  if (std::size_t close = msg.find(']'); msg.starts_with('[') && close != std::string_view::npos) {
    // For "[dns] cannot resolve ..." the bracket closes at index 4, so three characters from index
    // 1 give "dns".
    std::string_view tag = msg.substr(1, close - 1);
    for (const auto& kind : shortDiagnosisKinds()) {
      // Only listed tags are passed on, which keeps the result within the fixed set: an error that
      // starts with an unknown tag in brackets becomes "other".
      if (tag == kind && kind != "other") return kind;
    }
  }
  return "other";
}

}  // namespace vodarurer::controller
