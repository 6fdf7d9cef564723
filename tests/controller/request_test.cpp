/*
 * Exercises the client's request path: which failures are retried, how long it backs off, how
 * large a reply may be and how transport errors are worded. The usual pattern is to script a
 * number of bad replies, make one request, then count the requests the mock saw and the sleeps the
 * clock recorded. A request makes at most four attempts and backs off after each one that may
 * pass, the fourth included. So three bad replies end in success with three sleeps, and four end
 * in failure with four. Sleeps and recorded requests pile up within a test unless cleared or
 * subtracted.
 */
#include <gtest/gtest.h>
#include <netdb.h>

#include <cerrno>

#include "controller_fixture.h"
#include "logging/logging.h"
#include "netx/backoff.h"
#include "netx/system_resolver.h"
#include "testutil/free_port.h"
#include "testutil/net_fixtures.h"

using namespace std::chrono_literals;
using namespace vodarurer;
using mock::bodyReply;
using mock::statusReply;
using testutil::MockServer;

class Request : public testutil::ControllerTest {};

TEST_F(Request, RetriesOnlyTheStatusesThatMayPassWithABackOffAfterEachFailedAttempt) {
  struct Case {
    int status;
    // No case scripts more replies than the client makes attempts, so none is left over for the
    // next case.
    int times;        // scripted replies with that status, then the normal answer
    int wantBackoffs;
    std::string wantError;  // empty: success
  } cases[] = {
      {503, 3, 3, ""},
      {503, 4, 4, "controller http 503"},
      {429, 4, 4, "controller http 429"},
      {502, 1, 1, ""},
      {504, 4, 4, "controller http 504"},
      {401, 1, 0, "[auth] HTTP 401 from {host}/api/last_seen — TOKEN is invalid or missing. Check TOKEN in config"},
      {403, 1, 0,
       "[auth] HTTP 403 from {host}/api/last_seen — access denied. Token may be wrong, or server IP not registered "
       "in controller. Response: "},
      {404, 1, 0, "[api] HTTP 404 from {host}/api/last_seen — endpoint not found. Controller version mismatch?"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status);
    // The clock serves all cases and is cleared here; the server's request record is not, so its
    // earlier length is subtracted further down.
    clock.clearSleeps();
    auto client = this->client();
    std::size_t before = requestsTo("/api/last_seen").size();
    server->script("/api/last_seen", statusReply(c.status), c.times);
    auto reply = client.request("GET", "/api/last_seen");
    if (c.wantError.empty()) {
      ASSERT_TRUE(reply) << reply.error().message();
      EXPECT_EQ(*reply, R"({"message":"ok"})");
    } else {
      ASSERT_FALSE(reply);
      std::string want = c.wantError;
      // The mock's address is known only at run time. Messages without the placeholder, such as
      // "controller http 503", stay as they are.
      if (auto at = want.find("{host}"); at != std::string::npos) want.replace(at, 6, server.address());
      EXPECT_EQ(reply.error().message(), want);
    }
    // A request is one more than its back-offs, up to four: none gives 1 request, one gives 2,
    // three give 4, and four still give 4, because the last back-off has no attempt after it.
    EXPECT_EQ(requestsTo("/api/last_seen").size() - before, std::size_t(std::min(c.wantBackoffs + 1, 4)));
    ASSERT_EQ(clock.sleeps().size(), std::size_t(c.wantBackoffs));
    for (std::size_t i = 0; i < clock.sleeps().size(); i++) {
      // Each sleep lies between nine tenths of its ceiling and the ceiling itself, which leaves
      // room for jitter. The ceiling depends on the attempt's index, counted from zero.
      EXPECT_LE(clock.sleeps()[i], netx::backoffCeiling(int(i), 150ms, 3s));
      EXPECT_GE(clock.sleeps()[i], netx::backoffCeiling(int(i), 150ms, 3s) * 9 / 10);
    }
  }
}

TEST_F(Request, TheObserverHearsOfEachRequestOnceWithItsOutcome) {
  auto client = this->client();
  std::vector<std::string> heard;
  // The observer gets null on success and otherwise a pointer to the error. The message is copied
  // out at once rather than the pointer kept.
  client.afterRequest = [&](const Error* failure) { heard.push_back(failure ? failure->message() : "ok"); };
  // Four failed attempts make up one failed request, so the observer must hear one failure, not
  // four.
  server->script("/api/last_seen", statusReply(503), 4);
  EXPECT_FALSE(client.request("GET", "/api/last_seen"));
  EXPECT_TRUE(client.request("GET", "/api/last_seen"));
  EXPECT_EQ(heard, (std::vector<std::string>{"controller http 503", "ok"}));
}

TEST_F(Request, EachPathHasItsReplyLimitAndAnOverLongReplyIsNeverReturned) {
  // The limits are inclusive: 262144 bytes (256 KiB) pass for /api/version and one more is
  // refused. The same 262145 bytes pass for the zone list, whose limit is 2 MiB; nodes_ips/raw
  // stops at 1 MiB.
  struct Case {
    std::string method, path;
    std::size_t bytes;
    bool accepted;
  } cases[] = {
      {"POST", "/api/version", 262144, true},
      {"POST", "/api/version", 262145, false},
      {"GET", "/api/zones/agent", 262145, true},
      {"GET", "/api/zones/nodes_ips/raw", 1048577, false},
      {"GET", "/api/zones/agent", 2097153, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path + " " + std::to_string(c.bytes));
    clock.clearSleeps();
    // Made anew for each case, so that the count of log lines below covers this request alone.
    logging::Capture log;
    auto client = this->client();
    // A reply over the limit is retried like a transient failure. With fewer than four queued, a
    // later attempt would get the mock's normal answer and succeed.
    server->script(c.path, bodyReply(std::string(c.bytes, 'x')), c.accepted ? 1 : 4);
    auto reply = client.request(c.method, c.path);
    if (c.accepted) {
      ASSERT_TRUE(reply) << reply.error().message();
      EXPECT_EQ(reply->size(), c.bytes);
      EXPECT_TRUE(clock.sleeps().empty());
      continue;
    }
    std::string url = server.url(c.path);
    std::string limitError = "response body exceeded limit for " + url + " (limit=" +
                             std::to_string(controller::replyLimitFor(c.path)) + " bytes)";
    ASSERT_FALSE(reply);
    EXPECT_EQ(reply.error().message(), limitError);
    EXPECT_EQ(clock.sleeps().size(), 4u);
    // Each failed attempt logs a line, not just the request as a whole.
    EXPECT_EQ(log.lines().size(), 4u);
    EXPECT_TRUE(log.contains("[controller] response read failed for " + c.method + " " + url + ": " + limitError));
  }
}

TEST_F(Request, AReplyCutShortIsReadAgainAndDiagnosedWhenItKeepsFailing) {
  logging::Capture log;
  auto client = this->client();
  // Only one cut reply is queued, so the second attempt reads the mock's normal, empty zone list.
  server->script("/api/zones/agent", mock::cutReply(std::string(4000, 'x'), 1000));
  auto reply = client.request("GET", "/api/zones/agent");
  ASSERT_TRUE(reply) << reply.error().message();
  EXPECT_EQ(*reply, "[]");
  EXPECT_EQ(clock.sleeps().size(), 1u);
  EXPECT_TRUE(log.contains("[controller] response read failed for GET " + server.url("/api/zones/agent") +
                           ": unexpected EOF"));

  // Now all four attempts are cut short. The log line above has the bare cause, while the error
  // returned after the last attempt explains it in terms of the network.
  server->script("/api/zones/agent", mock::cutReply(std::string(4000, 'x'), 1000), 4);
  auto failed = client.FetchControllerZones(0);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message(), "[network] connection to " + server.address() +
                                          " dropped (unexpected EOF) on GET /api/zones/agent — possible "
                                          "MTU/fragmentation issue or proxy cutting the connection");
  // The clock was not cleared: one sleep from the first request and four from this one.
  EXPECT_EQ(clock.sleeps().size(), 5u);
}

TEST_F(Request, PathsGetExactlyOneLeadingSlashPutBack) {
  auto client = this->client();
  ASSERT_TRUE(client.request("GET", "api/last_seen"));
  ASSERT_TRUE(client.request("GET", "/api/last_seen"));
  // A path that already begins with a slash is sent untouched, so the double slash reaches the
  // server and gets a 404. Collapsing it would make this request succeed.
  auto doubled = client.request("GET", "//api/last_seen");
  ASSERT_FALSE(doubled);
  EXPECT_EQ(doubled.error().message(), "[api] HTTP 404 from " + server.address() +
                                           "//api/last_seen — endpoint not found. Controller version mismatch?");
  auto seen = server->requests();
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0]["path"], "/api/last_seen");
  EXPECT_EQ(seen[1]["path"], "/api/last_seen");
  EXPECT_EQ(seen[2]["path"], "//api/last_seen");
}

TEST_F(Request, PostsCarryAFormBodyAndGetsNeither) {
  auto client = this->client();
  client.SetUserAgent("vodarurer/9.9");
  ASSERT_TRUE(client.request("POST", "/api/version"));
  // The blank in the value has to survive form encoding and the mock's decoding.
  controller::Form form{{"version", "1.2 beta"}};
  ASSERT_TRUE(client.request("POST", "/api/version", &form));
  ASSERT_TRUE(client.request("GET", "/api/last_seen"));
  auto seen = server->requests();
  ASSERT_EQ(seen.size(), 3u);
  for (const auto& r : seen) {
    EXPECT_TRUE(r["authorized"].get<bool>());
    EXPECT_EQ(r["user_agent"], "vodarurer/9.9");
  }
  // A POST without a form still declares a length of 0 and the form content type. The GET below
  // sends neither header, which the mock records as null for the length and an empty string for
  // the type.
  EXPECT_EQ(seen[0]["content_length"], "0");
  EXPECT_EQ(seen[0]["content_type"], "application/x-www-form-urlencoded");
  EXPECT_EQ(seen[1]["form"], nlohmann::json({{"version", "1.2 beta"}}));
  EXPECT_EQ(seen[2]["content_length"], nullptr);
  EXPECT_EQ(seen[2]["content_type"], "");
}

TEST_F(Request, TransportFailuresAreDiagnosedAndOnlyTransientOnesRetried) {
  // Holds a second set of certificates, unrelated to the server's. It has to last until the loop
  // below has built its clients, since one of them is given the CA file from here.
  testutil::TempDir other;
  auto stranger = mock::generateTestPKI(other.path());
  ASSERT_TRUE(stranger);
  testutil::FakeDNSServer nx(testutil::FakeDNSServer::Answer::nxdomain);
  int closedPort = testutil::freeLoopbackPort();
  std::string host = server.address();

  struct Case {
    std::string name;
    std::string controllerHost;
    netx::ClientSettings settings;
    // 0 for failures that asking again won't mend, 4 for those that may pass.
    int wantBackoffs;
    std::string want;  // the diagnosis, or its beginning when it ends with "..."
  };
  std::vector<Case> cases;
  {
    netx::ClientSettings s;
    cases.push_back({"refused", "127.0.0.1:" + std::to_string(closedPort), s, 0,
                     "[connect] 127.0.0.1:" + std::to_string(closedPort) +
                         " refused connection on port " + std::to_string(closedPort) +
                         " — is the controller running?"});
  }
  {
    netx::ClientSettings s;
    // The client trusts only the other authority, so the mock's certificate fails verification.
    s.caFile = stranger->caFile;
    cases.push_back({"unknown authority", host, s, 0,
                     "[tls] certificate error for " + host + ": Get \"https://" + host +
                         "/api/last_seen\": tls: failed to verify certificate: x509: certificate signed by unknown "
                         "authority — check the controller certificate (correct hostname? full chain installed? "
                         "clock skew?); ALLOW_INSECURE_CERTS=TRUE disables ALL verification and should be a last "
                         "resort on trusted networks only"});
  }
  {
    // Refused at the handshake like a bad certificate, and no sooner asked again.
    netx::ClientSettings s;
    // With the right authority set, the certificate chain verifies and the pin is left as the only
    // reason to refuse.
    s.caFile = server.pki().caFile;
    s.tls.pinnedKeys = "sha256//47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU=";
    cases.push_back({"no pinned key", host, s, 0, "[pin] the public key of " + host + " matches no pinned key: ..."});
  }
  {
    netx::ClientSettings s;
    s.resolver = std::make_shared<netx::FallbackResolver>(std::vector<std::string>{nx.address()});
    // The port is the mock's real one, so the name alone is what fails.
    std::string missing = "nowhere.invalid:" + std::to_string(server->port());
    cases.push_back({"no such host", missing, s, 0,
                     "[dns] cannot resolve " + missing + " (NXDOMAIN) — check DNS or SERVER_HOSTNAME in config"});
  }
  // The system's resolver, its answers played (see SystemResolver's tests).
  auto systemAnswering = [](int code) {
    netx::ClientSettings s;
    // The code is captured by value because the resolver keeps this function after systemAnswering
    // has returned.
    s.resolver = std::make_shared<netx::SystemResolver>([code](const std::string&) {
      return netx::AddrInfoAnswer{code, 0, {}};
    });
    return s;
  };
  {
    // A name is needed here rather than the mock's numeric address, since only a name goes through
    // the resolver.
    std::string named = "localhost:" + std::to_string(server->port());
    cases.push_back({"system resolver: no such name", named, systemAnswering(EAI_NONAME), 0,
                     "[dns] cannot resolve " + named + " (NXDOMAIN) — check DNS or SERVER_HOSTNAME in config"});
    // EAI_AGAIN is the resolver's temporary failure and is retried, unlike EAI_NONAME above, which
    // is a definite answer that the name does not exist.
    cases.push_back({"system resolver: name server failing", named, systemAnswering(EAI_AGAIN), 4,
                     "[dns] DNS lookup failed for " + named + ": Get \"https://" + named +
                         "/api/last_seen\": dial tcp: lookup localhost: server misbehaving: temporary failure in "
                         "name resolution — try setting DNS_SERVER_TYPE or check /etc/resolv.conf"});
  }
  {
    netx::ClientSettings s;
    s.caFile = server.pki().caFile;
    // Well below the 3 s delay scripted before the loop, so each attempt runs out of time.
    s.overallTimeout = 200ms;
    cases.push_back({"slow controller", host, s, 4,
                     "[timeout] request to " + host +
                         " GET /api/last_seen timed out — slow controller, network congestion, or MTU issue on "
                         "large payloads"});
  }
  // Queued once for the whole loop. The other cases fail while resolving, connecting or in the TLS
  // handshake and never get to ask for the path, so all four are still there for the slow
  // controller's four attempts.
  server->script("/api/last_seen", mock::delayedReply(3s), 4);
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    clock.clearSleeps();
    logging::Capture log;
    controller::Client client = controller::NewFromConfig(configFor(c.controllerHost)).value();
    // A case that brings no authority of its own trusts the mock's, so it cannot fail on the
    // certificate by accident.
    if (c.settings.caFile.empty() && c.name != "unknown authority") c.settings.caFile = server.pki().caFile;
    client.httpc = netx::NewHTTPClient(c.settings);
    client.clock = &clock;
    auto reply = client.request("GET", "/api/last_seen");
    ASSERT_FALSE(reply);
    if (c.want.ends_with("...")) {
      // Drops the three dots and compares only what stands before them.
      EXPECT_TRUE(reply.error().message().starts_with(c.want.substr(0, c.want.size() - 3))) << reply.error().message();
    } else {
      EXPECT_EQ(reply.error().message(), c.want);
    }
    EXPECT_EQ(clock.sleeps().size(), std::size_t(c.wantBackoffs));
    // The token travels with each request, so neither the diagnosis nor the log may quote it,
    // whatever the failure.
    EXPECT_EQ(reply.error().message().find(MockServer::kToken), std::string::npos);
    EXPECT_EQ(log.text().find(MockServer::kToken), std::string::npos);
  }
}

TEST_F(Request, ANameServerFailingForAMomentIsAskedAgain) {
  int lookups = 0;
  netx::ClientSettings s;
  s.caFile = server.pki().caFile;
  s.resolver = std::make_shared<netx::SystemResolver>([&lookups](const std::string&) {
    // The first lookup fails for the moment and later ones give the loopback address, where the
    // mock listens.
    return ++lookups == 1 ? netx::AddrInfoAnswer{EAI_AGAIN, 0, {}} : netx::AddrInfoAnswer{0, 0, {"127.0.0.1"}};
  });
  controller::Client client =
      controller::NewFromConfig(configFor("localhost:" + std::to_string(server->port()))).value();
  client.httpc = netx::NewHTTPClient(s);
  client.clock = &clock;
  auto reply = client.request("GET", "/api/last_seen");
  ASSERT_TRUE(reply) << reply.error().message();
  // The second attempt looks the name up afresh; a remembered failure would leave the count at
  // one.
  EXPECT_EQ(lookups, 2);
  EXPECT_EQ(clock.sleeps().size(), 1u);
}
