/*
 * Runs the HTTP client against real listeners on loopback: a TLS mock controller, sockets that
 * never answer, a small DNS server and a proxy that refuses. The helpers build requests and
 * settings; a test then calls Do, checks the response or the exact error text, and often asks the
 * mock which requests reached it and from which port. Many failures are also put to
 * IsTransientNet, which tells whether a retry makes sense. Error texts are compared word for word,
 * so a change of wording in the client shows up here.
 */
#include "netx/http_client.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>

#include "netx/failure.h"
#include "netx/key_pins.h"
#include "netx/transient.h"
#include "netx/url.h"
#include "testutil/mock_fixture.h"
#include "testutil/free_port.h"
#include "testutil/net_fixtures.h"

using namespace std::chrono_literals;
using namespace vodarurer;
using netx::ClientSettings;
using netx::NewRequest;
using testutil::MockServer;

namespace {

// Every request made here carries the token that servingWith gives to its mock, so a refusal in
// these tests comes from the connection and not from the login.
netx::Request get(const std::string& url) {
  auto req = NewRequest("GET", url, std::nullopt);
  EXPECT_TRUE(req) << req.error().message();
  req->headers = {{"Authorization", MockServer::kToken}};
  return *req;
}

// Reads the body to its end. An error is put into the returned text, so a comparison with the
// expected body fails and shows the cause along with what had arrived.
std::string readAll(netx::Response& r) {
  std::string out;
  char buf[1000];  // small reads, so a large body pauses the transfer
  for (;;) {
    auto n = r.read(buf, sizeof buf);
    if (!n) return out + "<error: " + n.error().message() + ">";
    if (*n == 0) return out;
    out.append(buf, *n);
  }
}

// Settings that differ from the defaults only in the authority they trust.
ClientSettings trusting(const std::string& caFile) {
  ClientSettings s;
  s.caFile = caFile;
  return s;
}

// Sends name lookups to the one given server, so a test decides what a name resolves to.
ClientSettings resolvingThrough(const std::string& dnsServer) {
  ClientSettings s;
  s.resolver = std::make_shared<netx::FallbackResolver>(std::vector<std::string>{dnsServer});
  return s;
}

// For tests that need a certificate of their own making, such as one for other names, where
// MockServer's will not do.
mock::MockOptions servingWith(const mock::TestPKI& pki) {
  mock::MockOptions o;
  o.certFile = pki.certFile;
  o.keyFile = pki.keyFile;
  o.token = MockServer::kToken;
  return o;
}

// Sets an environment variable for the life of the object.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::string& value) : name_(name) { ::setenv(name, value.c_str(), 1); }
  ~ScopedEnv() { ::unsetenv(name_); }

 private:
  // Only the pointer is kept, so the name has to outlive the object; the callers pass string
  // literals.
  const char* name_;
};

// All four limits have the same type, so a swapped pair still compiles: the order is connect,
// header, TLS handshake, overall.
ClientSettings withLimits(std::chrono::nanoseconds connect, std::chrono::nanoseconds header,
                          std::chrono::nanoseconds tls, std::chrono::nanoseconds overall) {
  ClientSettings s;
  s.connectTimeout = connect;
  s.responseHeaderTimeout = header;
  s.tlsHandshakeTimeout = tls;
  s.overallTimeout = overall;
  return s;
}

}  // namespace

TEST(HTTPClientSettings, LimitsOfZeroOrLessTakeTheirDefaults) {
  struct Case {
    std::chrono::nanoseconds given, phaseWant, overallWant;
  } cases[] = {{0ns, 5s, 10s}, {-1s, 5s, 10s}, {2s, 2s, 2s}};
  for (const Case& c : cases) {
    // The same value goes to all four limits: 0 and -1 s give 5 s for each phase and 10 s overall,
    // while 2 s is kept everywhere, the overall limit included.
    auto client = netx::NewHTTPClientWithPhases("", {}, c.given, c.given, c.given, c.given);
    EXPECT_EQ(client->limits().connect, c.phaseWant);
    EXPECT_EQ(client->limits().responseHeader, c.phaseWant);
    EXPECT_EQ(client->limits().tlsHandshake, c.phaseWant);
    EXPECT_EQ(client->limits().overall, c.overallWant);
  }
}

// Blanks around the address are trimmed, but an interface name, a prefix length, an IPv6 zone or
// an octet with a leading zero makes the setting count as not given.
TEST(HTTPClientSettings, OnlyALiteralIPAddressBecomesTheSourceAddress) {
  struct Case {
    const char* bind;
    std::optional<std::string> want;
  } cases[] = {
      {" 192.0.2.10 \t", "192.0.2.10"}, {"2001:db8::1", "2001:db8::1"}, {"", std::nullopt},
      {"eth0", std::nullopt},           {"192.0.2.10/24", std::nullopt}, {"fe80::1%eth0", std::nullopt},
      {"192.0.2.010", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(netx::localAddressFor(c.bind), c.want) << c.bind;
    ClientSettings s;
    s.bindAddress = c.bind;
    // The client's constructor must come to the same result as the bare function.
    EXPECT_EQ(netx::HTTPClient(s).localAddress(), c.want) << c.bind;
  }
}

TEST(HTTPClient, ReusesTheKeptAliveConnectionAndBindsTheSourceAddress) {
  MockServer server;
  ClientSettings s;
  s.bindAddress = " 127.0.0.2 ";
  auto client = server.client(s);
  for (int i = 0; i < 3; i++) {
    auto resp = client->Do(get(server.url("/api/last_seen")));
    ASSERT_TRUE(resp) << resp.error().message();
    EXPECT_EQ((*resp)->StatusCode(), 200);
    // Reading to the end matters for more than the comparison: a connection is free for the next
    // request only once its response has been consumed.
    EXPECT_EQ(readAll(**resp), R"({"message":"ok"})");
  }
  auto seen = server->requests();
  ASSERT_EQ(seen.size(), 3u);
  for (const auto& r : seen) {
    EXPECT_EQ(r["remote_addr"], "127.0.0.2");
    // The client's port changes with every new connection, so equal ports mean that one connection
    // served all three requests.
    EXPECT_EQ(r["remote_port"], seen[0]["remote_port"]) << "a new connection for every request";
  }
}

TEST(HTTPClient, DrainAndCloseLeavesTheConnectionForTheNextRequest) {
  MockServer server;
  auto client = server.client();
  // The body is large enough that a good part of it is still unread when the headers have arrived,
  // which gives the drain something to do.
  server->script("/api/zones/agent", mock::bodyReply(std::string(300000, 'z')));
  auto first = client->Do(get(server.url("/api/zones/agent")));
  ASSERT_TRUE(first) << first.error().message();
  netx::DrainAndClose(first->get());
  // A null response is accepted and does nothing, so a caller may pass whatever it holds.
  netx::DrainAndClose(nullptr);
  auto second = client->Do(get(server.url("/api/zones/agent")));
  ASSERT_TRUE(second) << second.error().message();
  readAll(**second);
  auto seen = server->requests();
  ASSERT_EQ(seen.size(), 2u);
  // The same port shows that the rest of the first body was read off and the connection kept, not
  // dropped.
  EXPECT_EQ(seen[0]["remote_port"], seen[1]["remote_port"]);
}

TEST(HTTPClient, DeliversALargeBodyWhole) {
  MockServer server;
  std::string big;
  // Running numbers up to 3 MiB make each part of the body different, so a piece lost, doubled or
  // out of order cannot go unseen.
  for (int i = 0; big.size() < (3u << 20); i++) big += std::to_string(i) + ",";
  server->script("/api/zones/agent", mock::bodyReply(big));
  auto client = server.client();
  auto resp = client->Do(get(server.url("/api/zones/agent")));
  ASSERT_TRUE(resp) << resp.error().message();
  EXPECT_EQ(readAll(**resp), big);
}

TEST(HTTPClient, ABodyCutShortEndsInUnexpectedEOF) {
  MockServer server;
  // The reply announces 5000 bytes and the connection ends after 100 of them.
  server->script("/api/zones/agent", mock::cutReply(std::string(5000, 'a'), 100));
  auto resp = server.client()->Do(get(server.url("/api/zones/agent")));
  ASSERT_TRUE(resp) << resp.error().message();
  char buf[8192];
  std::size_t total = 0;
  Result<std::size_t> n;
  while ((n = (*resp)->read(buf, sizeof buf)) && *n > 0) total += *n;
  // The loop ends on a read of 0 as well as on an error; only the error is right here, since a
  // clean end would pass off 100 bytes as the whole body.
  ASSERT_FALSE(n);
  EXPECT_EQ(n.error().message(), "unexpected EOF");
  EXPECT_EQ(total, 100u);
  // The failure has to stay: a second read must not turn it into an ordinary end of the body.
  auto again = (*resp)->read(buf, sizeof buf);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().message(), "unexpected EOF");
}

TEST(HTTPClient, CertificateFromAnUnknownAuthorityIsRefusedUnlessVerificationIsOff) {
  MockServer server;
  testutil::TempDir other;
  // A second authority that did not sign the server's certificate; trusting it alone makes the
  // server unknown.
  auto stranger = mock::generateTestPKI(other.path());
  ASSERT_TRUE(stranger);
  std::string url = server.url("/api/last_seen");

  auto refused = netx::HTTPClient(trusting(stranger->caFile)).Do(get(url));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(),
            "Get \"" + url + "\": tls: failed to verify certificate: x509: certificate signed by unknown authority");
  // Trying again would meet the same certificate, so the error must not count as transient.
  EXPECT_FALSE(netx::IsTransientNet(&refused.error()));

  ClientSettings insecure = trusting(stranger->caFile);
  insecure.tls.insecure = true;
  // The client is a temporary that is gone after this statement, so a response has to stay usable
  // without it.
  auto accepted = netx::HTTPClient(insecure).Do(get(url));
  ASSERT_TRUE(accepted) << accepted.error().message();
  EXPECT_EQ((*accepted)->StatusCode(), 200);
}

// libcurl checks the key the server shows against the pins; keyPinOf
// makes the pin libcurl accepts, and the refusal names the key shown.
TEST(HTTPClient, PinnedKeysHoldBesidesTheCertificateAndAloneWhenVerificationIsOff) {
  MockServer server;
  testutil::TempDir other;
  auto stranger = mock::generateTestPKI(other.path());
  ASSERT_TRUE(stranger);
  const std::string url = server.url("/api/last_seen");
  const std::string pin = netx::keyPinOf(testutil::readAll(server.pki().certFile)).value();
  const std::string otherPin = netx::keyPinOf(testutil::readAll(stranger->certFile)).value();
  // The message names the key the server showed, not the pinned ones, so that an operator can
  // compare it or pin it.
  const std::string mismatch = "Get \"" + url + "\": tls: server public key " + pin + " matches no pinned key";
  struct Case {
    std::string name;
    std::string pins;
    bool insecure;
    std::string caFile;
    std::string wantError;  // empty: answered
  } cases[] = {
      {"its key among others", otherPin + ";" + pin, false, server.pki().caFile, ""},
      {"another key", otherPin, false, server.pki().caFile, mismatch},
      {"a pin is no excuse for an unknown authority", pin, false, stranger->caFile,
       "Get \"" + url + "\": tls: failed to verify certificate: x509: certificate signed by unknown authority"},
      {"verification off, the pin alone", pin, true, stranger->caFile, ""},
      {"verification off, another key", otherPin, true, stranger->caFile, mismatch},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ClientSettings s = trusting(c.caFile);
    // In order: verification off or on, the pins separated by semicolons, and no client
    // certificate.
    s.tls = {c.insecure, c.pins, std::nullopt};
    auto resp = netx::HTTPClient(s).Do(get(url));
    if (c.wantError.empty()) {
      ASSERT_TRUE(resp) << resp.error().message();
      EXPECT_EQ((*resp)->StatusCode(), 200);
      // The response also tells the key it was served with, in the same form as a pin.
      EXPECT_EQ((*resp)->ServerKeyPin(), pin);
      continue;
    }
    ASSERT_FALSE(resp);
    EXPECT_EQ(resp.error().message(), c.wantError);
    EXPECT_FALSE(netx::IsTransientNet(&resp.error()));
  }
  // The two cases without an expected error are answered; the other three must fail before any
  // request is sent.
  EXPECT_TRUE(server->requests().size() == 2) << "only the accepted ones reached the server";
}

// Under TLS 1.3 the server refuses a certificate after the client's
// handshake has ended: its alert is read, or lost when the request meets the
// closed connection first; either way the refusal is named.
TEST(HTTPClient, AClientCertificateIsShownToAServerThatAsksAndItsRefusalNamed) {
  MockServer server;
  ASSERT_TRUE(server->requireClientCertificates(server.pki().caFile));
  testutil::TempDir dir, otherDir;
  auto own = mock::issueClientCertificate(server.pki(), dir.path());
  auto otherAuthority = mock::generateTestPKI(otherDir.path());
  ASSERT_TRUE(own && otherAuthority);
  // Well formed, but signed by an authority the server does not know, so the server is the one
  // that refuses.
  auto stranger = mock::issueClientCertificate(*otherAuthority, otherDir.path());
  ASSERT_TRUE(stranger);
  // The identity holds the PEM text of certificate and key, not the paths of their files.
  auto identity = [](const mock::ClientPKI& pki) {
    return netx::ClientIdentity{testutil::readAll(pki.certFile), testutil::readAll(pki.keyFile)};
  };
  const std::string url = server.url("/api/last_seen");
  // Only the start is fixed, since the alert's own words follow it.
  const std::string alert = "Get \"" + url + "\": remote error: tls: ";
  const std::string closed = "Get \"" + url + "\": " + std::string(netx::kClosedAfterClientCertificate);
  struct Case {
    std::string name;
    std::optional<netx::ClientIdentity> identity;
    bool wantAnswer;
  } cases[] = {
      {"from the server's authority", identity(*own), true},
      {"from another authority", identity(*stranger), false},
  };
  for (const Case& c : cases) {
    // Whether the alert is read or lost depends on timing, so several rounds give both outcomes a
    // chance to occur.
    for (int round = 0; round < 5; round++) {
      SCOPED_TRACE(c.name + ", round " + std::to_string(round));
      ClientSettings s = trusting(server.pki().caFile);
      s.tls.identity = c.identity;
      auto resp = netx::HTTPClient(s).Do(get(url));
      if (c.wantAnswer) {
        ASSERT_TRUE(resp) << resp.error().message();
        EXPECT_EQ((*resp)->StatusCode(), 200);
        continue;
      }
      ASSERT_FALSE(resp);
      const std::string& text = resp.error().message();
      EXPECT_TRUE(text.starts_with(alert) || text == closed) << text;
      EXPECT_FALSE(netx::IsTransientNet(&resp.error()));
    }
  }
  // Without a certificate of its own the client is refused too.
  ClientSettings none = trusting(server.pki().caFile);
  EXPECT_FALSE(netx::HTTPClient(none).Do(get(url)));
  // One good case times five rounds; neither the stranger's certificate nor the missing one let a
  // request through.
  EXPECT_EQ(server->requests().size(), 5u) << "only the good certificate's requests reached the server";
}

TEST(HTTPClient, CertificateForAnotherNameIsRefused) {
  testutil::TempDir dir;
  // The certificate names localhost only, while the request goes to 127.0.0.1. Its own authority
  // is trusted below, so the name is the one thing left to fail on.
  auto pki = mock::generateTestPKI(dir.path(), {"localhost"});
  ASSERT_TRUE(pki);
  mock::MockController mock(servingWith(*pki));
  ASSERT_TRUE(mock.start());
  auto resp = netx::HTTPClient(trusting(pki->caFile)).Do(get("https://" + mock.address() + "/"));
  ASSERT_FALSE(resp);
  EXPECT_NE(resp.error().message().find("x509: certificate is not valid for 127.0.0.1"), std::string::npos)
      << resp.error().message();
}

TEST(HTTPClient, ARefusedPortIsAConnectErrorThatIsNotRetried) {
  // Nothing listens on this port, so the kernel refuses the connection at once and no limit comes
  // into play.
  int port = testutil::freeLoopbackPort();
  std::string url = "https://127.0.0.1:" + std::to_string(port) + "/api/last_seen";
  auto resp = netx::HTTPClient(ClientSettings()).Do(get(url));
  ASSERT_FALSE(resp);
  EXPECT_EQ(resp.error().message(),
            "Get \"" + url + "\": dial tcp 127.0.0.1:" + std::to_string(port) + ": connect: connection refused");
  // The error keeps the system's error number besides its text, so callers can test for the cause
  // without comparing strings.
  EXPECT_TRUE(resp.error().is(ECONNREFUSED));
  EXPECT_FALSE(netx::IsTransientNet(&resp.error()));
}

// Each phase that never ends runs into its own limit (the others are long).
TEST(HTTPClient, EachPhaseHasItsOwnLimit) {
  testutil::UnansweredConnectListener noAccept;
  testutil::SilentListener silent;
  MockServer server;
  // The 5 s delay is far beyond the 300 ms header limit of the third case and well below the other
  // limits of 20 s.
  server->script("/api/last_seen", mock::delayedReply(5s));

  std::string hangingConnect = "https://127.0.0.1:" + std::to_string(noAccept.port()) + "/";
  std::string hangingHandshake = "https://127.0.0.1:" + std::to_string(silent.port()) + "/";
  struct Case {
    std::string url;
    ClientSettings settings;
    std::string cause;
  } cases[] = {
      {hangingConnect, withLimits(300ms, 20s, 20s, 20s),
       "dial tcp 127.0.0.1:" + std::to_string(noAccept.port()) + ": i/o timeout"},
      {hangingHandshake, withLimits(20s, 20s, 300ms, 20s), "net/http: TLS handshake timeout"},
      {server.url("/api/last_seen"), withLimits(20s, 300ms, 20s, 20s), "net/http: timeout awaiting response headers"},
  };
  for (const Case& c : cases) {
    // Copied because the cases are const; the handshake has to succeed for the header case to get
    // as far as waiting for a header.
    ClientSettings s = c.settings;
    s.caFile = server.pki().caFile;
    auto start = std::chrono::steady_clock::now();
    auto resp = netx::HTTPClient(s).Do(get(c.url));
    auto took = std::chrono::steady_clock::now() - start;
    ASSERT_FALSE(resp) << c.url;
    EXPECT_EQ(resp.error().message(), "Get \"" + c.url + "\": " + c.cause);
    EXPECT_TRUE(resp.error().is(ETIMEDOUT));
    EXPECT_TRUE(netx::IsTransientNet(&resp.error()));
    // The other limits are 20 s, so an end within 10 s can only come from the short one; the wide
    // margin allows for a slow machine.
    EXPECT_LT(took, 10s) << c.cause;
  }
}

TEST(HTTPClient, TheOverallLimitEndsAWaitForTheHeader) {
  MockServer server;
  server->script("/api/last_seen", mock::delayedReply(5s));
  std::string url = server.url("/api/last_seen");
  // Here the header limit is the long one and the overall limit 300 ms, so the same wait ends with
  // a different message that names the overall deadline.
  auto resp = server.client(withLimits(20s, 20s, 20s, 300ms))->Do(get(url));
  ASSERT_FALSE(resp);
  EXPECT_EQ(resp.error().message(),
            "Get \"" + url + "\": context deadline exceeded (Client.Timeout exceeded while awaiting headers)");
  EXPECT_TRUE(netx::IsTransientNet(&resp.error()));
}

TEST(HTTPClient, NamesGoThroughTheFallbackResolver) {
  testutil::TempDir dir;
  // The certificate covers the name as well as the address, because verification goes by the host
  // in the URL and not by what it resolves to.
  auto pki = mock::generateTestPKI(dir.path(), {"127.0.0.1", "controller.test"});
  ASSERT_TRUE(pki);
  mock::MockController mock(servingWith(*pki));
  ASSERT_TRUE(mock.start());
  testutil::FakeDNSServer found(testutil::FakeDNSServer::Answer::address, "127.0.0.1");
  testutil::FakeDNSServer missing(testutil::FakeDNSServer::Answer::nxdomain);
  std::string port = std::to_string(mock.port());

  ClientSettings s = resolvingThrough(found.address());
  s.caFile = pki->caFile;
  auto resp = netx::HTTPClient(s).Do(get("https://controller.test:" + port + "/api/last_seen"));
  ASSERT_TRUE(resp) << resp.error().message();
  EXPECT_EQ((*resp)->StatusCode(), 200);

  // The settings are reused with a resolver whose server answers that no such name exists. The
  // error has to name that server, and as the answer is definite it is not worth a retry.
  s.resolver = std::make_shared<netx::FallbackResolver>(std::vector<std::string>{missing.address()});
  std::string url = "https://nowhere.invalid:" + port + "/api/last_seen";
  auto nx = netx::HTTPClient(s).Do(get(url));
  ASSERT_FALSE(nx);
  EXPECT_EQ(nx.error().message(),
            "Get \"" + url + "\": dial tcp: lookup nowhere.invalid on " + missing.address() + ": no such host");
  EXPECT_FALSE(netx::IsTransientNet(&nx.error()));
}

TEST(HTTPClient, ProxyComesFromTheEnvironmentExceptForLoopbackAndNoProxyHosts) {
  testutil::RefusingProxy proxy;
  testutil::FakeDNSServer dns(testutil::FakeDNSServer::Answer::address, "127.0.0.1");
  testutil::TempDir dir;
  auto pki = mock::generateTestPKI(dir.path(), {"127.0.0.1", "controller.test"});
  ASSERT_TRUE(pki);
  mock::MockController mock(servingWith(*pki));
  ASSERT_TRUE(mock.start());
  // The fallback resolver keeps every lookup on loopback.
  ClientSettings s = resolvingThrough(dns.address());
  s.caFile = pki->caFile;
  netx::HTTPClient client(s);
  std::string port = std::to_string(mock.port());
  // Set after the client was built, so the client has to look at the environment for each request
  // and not just once in its constructor.
  ScopedEnv viaProxy("HTTPS_PROXY", "http://127.0.0.1:" + std::to_string(proxy.port()));

  auto loopback = client.Do(get("https://127.0.0.1:" + port + "/api/last_seen"));
  ASSERT_TRUE(loopback) << loopback.error().message();
  EXPECT_EQ((*loopback)->StatusCode(), 200);
  (*loopback)->close();
  {
    // Lives only inside this block; after it the same host must go through the proxy again.
    ScopedEnv exempt("NO_PROXY", "controller.test");
    auto direct = client.Do(get("https://controller.test:" + port + "/api/last_seen"));
    ASSERT_TRUE(direct) << direct.error().message();
    EXPECT_EQ((*direct)->StatusCode(), 200);
  }
  // The host has just been reached directly, but a connection kept from then must not be used now
  // that the proxy applies.
  auto proxied = client.Do(get("https://controller.test:" + port + "/api/last_seen"));
  EXPECT_FALSE(proxied);
  // The proxy gets the host's name and not an address, so resolving it is left to the proxy.
  EXPECT_EQ(proxy.firstLine(), "CONNECT controller.test:" + port + " HTTP/1.1");
  // The loopback request and the exempt one; the proxied one never got to the controller.
  EXPECT_EQ(mock.requests().size(), 2u);
}

TEST(HTTPClient, RefusesHeaderValuesThatWouldSplitTheRequest) {
  auto req = NewRequest("GET", "https://127.0.0.1:1/", std::nullopt);
  ASSERT_TRUE(req);
  // The line break inside the value would start a second header if it were sent as it is.
  req->headers = {{"Authorization", "abc\r\nX-Evil: 1"}};
  // The error speaks of the header and not of a refused connection, so the check comes before any
  // dialling. It names the header but leaves out its value, which may be a secret.
  auto resp = netx::HTTPClient(ClientSettings()).Do(*req);
  ASSERT_FALSE(resp);
  EXPECT_EQ(resp.error().message(),
            "Get \"https://127.0.0.1:1/\": net/http: invalid header field value for \"Authorization\"");
}

TEST(NewRequest, RefusesWhatIsNotAnHTTPURL) {
  // A blank in the host, a scheme other than HTTP, and no scheme at all.
  for (const char* url : {"https://a b/x", "ftp://host/x", "not a url"}) {
    auto req = NewRequest("GET", url, std::nullopt);
    ASSERT_FALSE(req) << url;
    // Only the start is compared, as the reason after it differs from case to case.
    EXPECT_TRUE(req.error().message().starts_with(std::string("parse \"") + url + "\": ")) << req.error().message();
  }
}
