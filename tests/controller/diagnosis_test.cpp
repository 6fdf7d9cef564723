/*
 * Fixes the texts that explain a failed request to the controller. classifyNetError turns a
 * transport error into one line that starts with a category in brackets, classifyHTTPError does
 * the same for a status and a body, and shortDiagnosis gets the category back out of such a line.
 * The last test therefore feeds it the output of the other two. Most texts are compared whole, so
 * a change of wording has to be made in these tables as well.
 */
#include "controller/diagnosis.h"

#include <gtest/gtest.h>

using vodarurer::Error;
using vodarurer::controller::classifyHTTPError;
using vodarurer::controller::classifyNetError;

TEST(ClassifyNetError, TheFirstMatchingRowDecides) {
  // Carries no port, so the rows that name one expect 443.
  const std::string host = "ctl.example.net";
  // Several causes fit more than one row of the classifier, and the expected text shows which
  // wins. The x509 text is our own check failing and gives [tls]; "bad certificate" and
  // "certificate required" come from the other side and give [client-cert]. A dial that ends in
  // "i/o timeout" is [connect], while "context deadline exceeded" is [timeout]. "EOF" and
  // "unexpected EOF" share one text. The last row fits no special case and gets the general
  // [network] line with the whole error in it.
  struct Case {
    // Also becomes part of the error's URL, so words in it, such as dns, stand in the message that
    // is classified and must not decide the outcome.
    std::string path;
    std::string cause;  // after `Get "https://ctl.example.net<path>": `
    // {err} stands for the full message of the wrapped error, URL included. Rows without it expect
    // the original text to be left out of the diagnosis.
    std::string want;
  } cases[] = {
      {"/api/last_seen", "dial tcp: lookup ctl.example.net on 1.1.1.1:53: no such host",
       "[dns] cannot resolve ctl.example.net (NXDOMAIN) — check DNS or SERVER_HOSTNAME in config"},
      // A missing name wins even on the path that mentions dns.
      {"/api/servers/send-dns-server-type", "dial tcp: lookup ctl.example.net: no such host",
       "[dns] cannot resolve ctl.example.net (NXDOMAIN) — check DNS or SERVER_HOSTNAME in config"},
      {"/api/last_seen", "dial tcp: lookup ctl.example.net on 1.1.1.1:53: server misbehaving",
       "[dns] DNS lookup failed for ctl.example.net: {err} — try setting DNS_SERVER_TYPE or check /etc/resolv.conf"},
      // A path that mentions dns says nothing of the failure.
      {"/api/servers/send-dns-server-type", "dial tcp 10.0.0.1:443: connect: connection refused",
       "[connect] ctl.example.net refused connection on port 443 — is the controller running?"},
      {"/api/last_seen", "tls: failed to verify certificate: x509: certificate signed by unknown authority",
       "[tls] certificate error for ctl.example.net: {err} — check the controller certificate (correct hostname? "
       "full chain installed? clock skew?); ALLOW_INSECURE_CERTS=TRUE disables ALL verification and should be a "
       "last resort on trusted networks only"},
      // Ahead of the certificate row, though the words would fit it too.
      {"/api/last_seen", "tls: server public key sha256//x509certificate= matches no pinned key",
       "[pin] the public key of ctl.example.net matches no pinned key: {err} — the controller's key changed, or "
       "something in between answers for it; compare with the server key vodarurer -v shows, and change "
       "controller_pin_sha256 only for a key change you know of"},
      {"/api/last_seen", "remote error: tls: bad certificate",
       "[client-cert] ctl.example.net refused our client certificate: {err} — check client_cert and client_key: "
       "issued by an authority the controller trusts, current, and for client authentication"},
      {"/api/last_seen", "remote error: tls: certificate required",
       "[client-cert] ctl.example.net refused our client certificate: {err} — check client_cert and client_key: "
       "issued by an authority the controller trusts, current, and for client authentication"},
      {"/api/last_seen",
       "tls: connection closed right after the handshake that showed our client certificate",
       "[client-cert] ctl.example.net refused our client certificate: {err} — check client_cert and client_key: "
       "issued by an authority the controller trusts, current, and for client authentication"},
      {"/api/last_seen", "net/http: TLS handshake timeout",
       "[tls] TLS handshake failed with ctl.example.net: {err} — possible TLS version mismatch or cert issue"},
      {"/api/last_seen", "dial tcp 10.0.0.1:443: connect: connection refused",
       "[connect] ctl.example.net refused connection on port 443 — is the controller running?"},
      {"/api/last_seen", "dial tcp 10.0.0.1:443: connect: no route to host",
       "[connect] no route to ctl.example.net — check network/firewall"},
      {"/api/last_seen", "dial tcp 10.0.0.1:443: connect: network is unreachable",
       "[connect] network unreachable for ctl.example.net — check interface/routing"},
      {"/api/zones/agent", "unexpected EOF",
       "[network] connection to ctl.example.net dropped (unexpected EOF) on GET /api/zones/agent — possible "
       "MTU/fragmentation issue or proxy cutting the connection"},
      {"/api/zones/agent", "EOF",
       "[network] connection to ctl.example.net dropped (unexpected EOF) on GET /api/zones/agent — possible "
       "MTU/fragmentation issue or proxy cutting the connection"},
      {"/api/zones/delete", "read tcp 10.0.0.2:5000->10.0.0.1:443: read: connection reset by peer",
       "[network] connection to ctl.example.net reset on GET /api/zones/delete — possible firewall/MTU issue or "
       "controller rejected the request"},
      {"/api/zones/delete", "write tcp 10.0.0.2:5000->10.0.0.1:443: write: broken pipe",
       "[network] connection to ctl.example.net reset on GET /api/zones/delete — possible firewall/MTU issue or "
       "controller rejected the request"},
      {"/api/last_seen", "dial tcp 10.0.0.1:443: i/o timeout",
       "[connect] connection to ctl.example.net timed out — firewall blocking port 443?"},
      {"/api/last_seen", "context deadline exceeded (Client.Timeout exceeded while awaiting headers)",
       "[timeout] request to ctl.example.net GET /api/last_seen timed out — slow controller, network congestion, "
       "or MTU issue on large payloads"},
      {"/api/last_seen", "net/http: timeout awaiting response headers",
       "[network] GET ctl.example.net /api/last_seen: {err}"},
  };
  // The method is GET throughout, matching the word Get at the start of the wrapped message; the
  // texts that name a method repeat it as it was passed in.
  for (const Case& c : cases) {
    // The transport names the request, then its own failure as the cause.
    const Error err = Error::wrap("Get \"https://" + host + c.path + "\"", Error(c.cause));
    // Works on a copy because the row is const. The 5 is the length of "{err}", and one
    // replacement is enough as no row holds it twice.
    std::string want = c.want;
    if (auto at = want.find("{err}"); at != std::string::npos) want.replace(at, 5, err.message());
    auto got = classifyNetError(&err, host, "GET", c.path);
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(got->message(), want) << c.cause;
    // The diagnosis is a flat message with no cause attached: whatever is to be kept of the
    // original error has to be in its text.
    EXPECT_EQ(got->cause(), nullptr);
  }
  // No error gives no diagnosis, which is why the result is an optional.
  EXPECT_FALSE(classifyNetError(nullptr, host, "GET", "/api/last_seen").has_value());
}

// The port named is the one the request went to.
TEST(ClassifyNetError, RefusalsAndConnectTimeOutsNameThePortUsed) {
  // The host is repeated in the text just as it was passed in, and the port is read from its end.
  // For [2001:db8::1]:9443 that gives 9443, so the colons inside the brackets must not be taken
  // for the start of a port. A host without a port falls back to 443.
  struct Case {
    std::string host, cause, want;
  } cases[] = {
      {"ctl.example.net:8443", "dial tcp 10.0.0.1:8443: connect: connection refused",
       "[connect] ctl.example.net:8443 refused connection on port 8443 — is the controller running?"},
      {"[2001:db8::1]:9443", "dial tcp [2001:db8::1]:9443: connect: connection refused",
       "[connect] [2001:db8::1]:9443 refused connection on port 9443 — is the controller running?"},
      {"127.0.0.1:18443", "dial tcp 127.0.0.1:18443: i/o timeout",
       "[connect] connection to 127.0.0.1:18443 timed out — firewall blocking port 18443?"},
      {"ctl.example.net", "dial tcp 10.0.0.1:443: i/o timeout",
       "[connect] connection to ctl.example.net timed out — firewall blocking port 443?"},
  };
  for (const Case& c : cases) {
    const Error err = Error::wrap("Get \"https://" + c.host + "/api/last_seen\"", Error(c.cause));
    EXPECT_EQ(classifyNetError(&err, c.host, "GET", "/api/last_seen")->message(), c.want);
  }
}

TEST(ClassifyNetError, AHostNamedAfterDNSOrConnectChangesNothing) {
  // The host holds the letters dns, yet the refused connection must be reported as [connect].
  const Error refused = Error::wrap("Get \"https://dns1.example.net/api/x\"",
                                    Error("dial tcp 10.0.0.1:443: connect: connection refused"));
  EXPECT_TRUE(classifyNetError(&refused, "dns1.example.net", "GET", "/api/x")->message().starts_with("[connect] "));
  // The host holds the word connect, yet a request that ran out of time must be reported as
  // [timeout].
  const Error slow = Error::wrap("Post \"https://connect.example.net/api/x\"", Error("context deadline exceeded"));
  EXPECT_TRUE(classifyNetError(&slow, "connect.example.net", "POST", "/api/x")->message().starts_with("[timeout] "));
}

TEST(ClassifyHTTPError, EachStatusHasItsText) {
  // Two blanks lead, so the trimmed body starts at index 2 and is 6 + 492 + 7 = 505 characters
  // long, well over the 200 that are quoted.
  const std::string html = "  <html>" + std::string(492, 'x') + "</html>\n";
  // The first 200 characters after trimming: the 6 of <html> and 194 times x. Counting from the
  // untrimmed start would leave two x too few.
  const std::string first200 = html.substr(2, 200);
  // The body is quoted for 403, 500 and 501 but dropped for 401, 404 and 522, where the rows pass
  // one to show it. The dots are added only when the body was cut: " short " is trimmed and quoted
  // without them. 520, 522 and 524 have a text of their own, whereas 525 and 501 fall through to
  // the general [http] line, which ends in a blank when the body is empty.
  struct Case {
    int status;
    std::string body;
    std::string want;
  } cases[] = {
      {401, "nope", "[auth] HTTP 401 from h/p — TOKEN is invalid or missing. Check TOKEN in config"},
      {403, html,
       "[auth] HTTP 403 from h/p — access denied. Token may be wrong, or server IP not registered in controller. "
       "Response: " + first200 + "..."},
      {403, " short ",
       "[auth] HTTP 403 from h/p — access denied. Token may be wrong, or server IP not registered in controller. "
       "Response: short"},
      {404, html, "[api] HTTP 404 from h/p — endpoint not found. Controller version mismatch?"},
      {405, "", "[api] HTTP 405 from h/p — method not allowed. Controller version mismatch?"},
      {413, "", "[api] HTTP 413 from h/p — payload too large. Too many zones in one batch?"},
      {419, "",
       "[auth] HTTP 419 from h/p — CSRF token mismatch. This usually means the controller's Laravel session expired "
       "or TOKEN is wrong"},
      {500, "{\"error\":\"boom\"}",
       "[server] HTTP 500 from h/p — controller internal error. Check controller logs. Response: {\"error\":\"boom\"}"},
      {520, "", "[cloudflare] HTTP 520 from h/p — Cloudflare error. Controller's origin server may be down"},
      {522, "x", "[cloudflare] HTTP 522 from h/p — Cloudflare error. Controller's origin server may be down"},
      {524, "", "[cloudflare] HTTP 524 from h/p — Cloudflare error. Controller's origin server may be down"},
      {501, " not here ", "[http] HTTP 501 from h/p: not here"},
      {525, "", "[http] HTTP 525 from h/p: "},
  };
  // Host and path are joined with nothing in between, so "h" and "/p" read as h/p.
  for (const Case& c : cases) EXPECT_EQ(classifyHTTPError(c.status, c.body, "h", "/p").message(), c.want);
}

TEST(ShortDiagnosis, TheCategoryOfEachDiagnosisAndNothingElse) {
  // This error and the next are one flat text, while the two after them wrap a cause. Both forms
  // must be classified alike, as callers may hand over either.
  Error refused("Get \"https://c.example/api/x\": dial tcp 127.0.0.1:443: connect: connection refused");
  Error x509("Get \"https://c.example/api/x\": x509: certificate signed by unknown authority");
  Error pinned = Error::wrap("Get \"https://c.example/api/x\"", Error("tls: server public key matches no pinned key"));
  // A third alert from the other side, besides the two in the first table, that means our client
  // certificate was refused.
  Error clientRefused = Error::wrap("Get \"https://c.example/api/x\"", Error("remote error: tls: unknown ca"));
  // The rows built by hand mark the limits. "controller http 503" has no brackets and still counts
  // as http. "[zones]" is well formed but no diagnosis category, so the word in brackets is not
  // simply passed through. "[auth" lacks its closing bracket, and an empty message has nothing to
  // read; both give other.
  struct Case {
    // Held by value, so the optional that classifyNetError returns can be dereferenced in the
    // table and then dropped. That relies on each error passed in getting a diagnosis.
    Error err;
    std::string want;
  } cases[] = {
      {*classifyNetError(&refused, "c.example", "GET", "/api/x"), "connect"},
      {*classifyNetError(&x509, "c.example", "GET", "/api/x"), "tls"},
      {*classifyNetError(&pinned, "c.example", "GET", "/api/x"), "pin"},
      {*classifyNetError(&clientRefused, "c.example", "GET", "/api/x"), "client-cert"},
      {classifyHTTPError(401, "", "c.example", "/api/x"), "auth"},
      {classifyHTTPError(522, "", "c.example", "/api/x"), "cloudflare"},
      {classifyHTTPError(501, "", "c.example", "/api/x"), "http"},
      {Error("controller http 503"), "http"},
      {Error("response body exceeded limit for https://c.example/api/x (limit=262144 bytes)"), "other"},
      {Error("[zones] not a diagnosis"), "other"},
      {Error("[auth"), "other"},
      {Error(""), "other"},
  };
  for (const Case& c : cases) EXPECT_EQ(vodarurer::controller::shortDiagnosis(c.err), c.want) << c.err.message();
}
