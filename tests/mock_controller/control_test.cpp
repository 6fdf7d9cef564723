/*
 * Runs a mock controller in-process and checks that it can be steered into the answers and
 * failures a client has to cope with. Tests steer it either over HTTP through the /_mock/ paths or
 * directly through the server object, then send ordinary API requests and compare what arrives.
 * The fixture's call() folds status, body and transport error into one Reply, so a broken transfer
 * can be compared like a normal answer. State, scripts and recorded requests live in the server
 * for the length of one test, so the order of calls within a test matters.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "netx/http_client.h"
#include "testutil/mock_fixture.h"

using namespace vodarurer;
using nlohmann::json;
using testutil::MockServer;

namespace {

// Status 0 with an error means no response came at all. A real status together with an error means
// the headers arrived and the body broke off; body then holds what was read before that.
struct Reply {
  int status = 0;
  std::string body;
  std::string error;
};

class MockControl : public ::testing::Test {
 protected:
  MockControl() : server_(options()) {}

  // Static because it runs in the constructor's initializer list, before any member exists.
  static mock::MockOptions options() {
    mock::MockOptions o;
    o.heartbeat = "ok";
    return o;
  }

  // The token is sent as the whole Authorization value, with no scheme in front. Content-Type is
  // added only when there is a body, and form posts have to override the JSON default.
  Reply call(const std::string& method, const std::string& path, std::optional<std::string> body = std::nullopt,
             const std::string& token = MockServer::kToken, const std::string& contentType = "application/json") {
    auto req = netx::NewRequest(method, server_.url(path), body);
    req->headers = {{"Authorization", token}};
    if (body) req->headers.push_back({"Content-Type", contentType});
    auto resp = client_->Do(*req);
    if (!resp) return {0, "", resp.error().message()};
    Reply r{(*resp)->StatusCode(), "", ""};
    char buf[8192];
    for (;;) {
      // A read of 0 bytes is the regular end of the body. On an error the loop stops but keeps the
      // bytes already appended, which the tests of cut bodies compare.
      auto n = (*resp)->read(buf, sizeof buf);
      if (!n) {
        r.error = n.error().message();
        break;
      }
      if (*n == 0) break;
      r.body.append(buf, *n);
    }
    return r;
  }

  MockServer server_;
  // Must stay below server_: members are initialized in declaration order, and this one is made
  // from the server.
  std::shared_ptr<netx::HTTPClient> client_ = server_.client();
};

}  // namespace

TEST_F(MockControl, StateChangesTheAnswers) {
  auto set = call("POST", "/_mock/state", R"({"heartbeat":"recheck","slave_ips":["192.0.2.1","192.0.2.2"],"ack_limit":1})");
  EXPECT_EQ(set.status, 200);
  EXPECT_EQ(call("GET", "/api/last_seen").body, R"({"message":"recheck"})");
  EXPECT_EQ(call("GET", "/api/zones/nodes_ips/raw").body, "192.0.2.1,192.0.2.2");
  // The keys are the URL-encoded zone[1], owner[1] and zone[2]. With ack_limit at 1 the first zone
  // is accepted and the second rejected, so the store afterwards holds a.example alone.
  auto bulk = call("POST", "/api/zones/bulk_insert", "zone%5B1%5D=a.example&owner%5B1%5D=ann&zone%5B2%5D=b.example",
                   MockServer::kToken, "application/x-www-form-urlencoded");
  EXPECT_EQ(json::parse(bulk.body),
            json({{"message", "ok"}, {"accepted", 1}, {"skipped", 0}, {"rejected", 1}, {"received", 2}}));
  EXPECT_EQ(json::parse(call("GET", "/_mock/zones").body), json({{"a.example", "ann"}}));
  auto state = json::parse(call("GET", "/_mock/state").body);
  EXPECT_EQ(state["zones"], 1);
  EXPECT_EQ(state["ack_limit"], 1);
}

TEST_F(MockControl, ScriptsAnswerTheNextRequestsOfAPath) {
  call("POST", "/_mock/script", R"({"path":"/api/last_seen","status":503,"times":2})");
  call("POST", "/_mock/script", R"({"path":"/api/zones/agent","body_bytes":300000})");
  // Scripts for one path queue up: the first request to /api/zones/agent gets the 300000 bytes,
  // the second this cut body. Without "times" a script answers once.
  call("POST", "/_mock/script", R"({"path":"/api/zones/agent","body":"[{\"zone\":\"x\"}]","cut_after":5})");
  EXPECT_EQ(call("GET", "/api/last_seen").status, 503);
  EXPECT_EQ(call("GET", "/api/last_seen").status, 503);
  EXPECT_EQ(call("GET", "/api/last_seen").status, 200);
  EXPECT_EQ(call("GET", "/api/zones/agent").body, std::string(300000, 'x'));
  auto cut = call("GET", "/api/zones/agent");
  // Five bytes of [{"zone":"x"}] are [, {, ", z and o. The missing rest reaches the client as an
  // error, not as a short but valid body.
  EXPECT_EQ(cut.body, "[{\"zo");
  EXPECT_EQ(cut.error, "unexpected EOF");
  EXPECT_EQ(call("POST", "/_mock/script", "{not json").status, 400);
  EXPECT_EQ(call("POST", "/_mock/script", R"({"path":"/api/zones/agent","cut":"sideways"})").status, 400);

  call("POST", "/_mock/script", R"({"path":"/api/zones/agent","body":"[{\"zone\":\"x\"}]","cut_after":3,"cut":"reset"})");
  auto reset = call("GET", "/api/zones/agent");
  // Just the error is compared, because a TCP reset can discard bytes that were sent but not yet
  // read.
  EXPECT_NE(reset.error.find("connection reset by peer"), std::string::npos) << reset.error;
  // A script with a zone waits for a request that names it: the delete of a.example passes with
  // 200 and leaves the script in place for b.example.
  call("POST", "/_mock/script", R"({"path":"/api/zones/delete","status":500,"zone":"b.example"})");
  auto form = [](const char* zone) { return std::optional<std::string>(std::string("zone=") + zone); };
  EXPECT_EQ(call("POST", "/api/zones/delete", form("a.example"), MockServer::kToken,
                 "application/x-www-form-urlencoded").status, 200);
  EXPECT_EQ(call("POST", "/api/zones/delete", form("b.example"), MockServer::kToken,
                 "application/x-www-form-urlencoded").status, 500);
}

TEST_F(MockControl, ABodyThatStopsArrivingRunsIntoTheClientsLimit) {
  mock::ScriptedReply stalled = mock::cutReply(R"([{"zone":"a.example"}])", 5, mock::Cut::stall);
  // The stall has to outlast the client's 300 ms limit, or the body would end some other way
  // before the timeout fires.
  stalled.stall = std::chrono::seconds(3);
  server_->script("/api/zones/agent", stalled);
  netx::ClientSettings s;
  s.overallTimeout = std::chrono::milliseconds(300);
  client_ = server_.client(s);
  auto r = call("GET", "/api/zones/agent");
  EXPECT_EQ(r.body, "[{\"zo");
  EXPECT_EQ(r.error, "context deadline exceeded (Client.Timeout or context cancellation while reading body)");
}

TEST_F(MockControl, RefusesConnectionsAndChangesCertificatesOnDemand) {
  ASSERT_EQ(call("GET", "/api/last_seen").status, 200);  // a kept-alive connection now
  // The open connection must be dropped as well; otherwise the next request would travel over it
  // and succeed.
  server_->refuseConnections();
  auto refused = call("GET", "/api/last_seen");
  EXPECT_NE(refused.error.find("connection refused"), std::string::npos) << refused.error;
  ASSERT_TRUE(server_->acceptConnections());
  EXPECT_EQ(call("GET", "/api/last_seen").status, 200);

  testutil::TempDir other;
  // A separate authority, which the client does not trust because its settings come from the
  // fixture's own server.
  auto stranger = mock::generateTestPKI(other.path());
  ASSERT_TRUE(stranger);
  ASSERT_TRUE(server_->useCertificate(stranger->certFile, stranger->keyFile));
  auto untrusted = call("GET", "/api/last_seen");
  EXPECT_NE(untrusted.error.find("certificate signed by unknown authority"), std::string::npos) << untrusted.error;
  // The two are the first request and the one after accepting again; the refused connection and
  // the failed handshake never became requests.
  EXPECT_EQ(server_->requests().size(), 2u) << "nothing was served while refusing or untrusted";
}

TEST_F(MockControl, RecordsEveryAPIRequestButNotTheControlOnes) {
  call("POST", "/_mock/state", R"({"heartbeat":"ok"})");
  EXPECT_EQ(call("GET", "/api/last_seen", std::nullopt, "wrong").status, 401);
  EXPECT_EQ(call("GET", "/_mock/zones", std::nullopt, "wrong").status, 401);
  call("POST", "/api/version", "version=1.0", MockServer::kToken, "application/x-www-form-urlencoded");
  EXPECT_EQ(call("GET", "/api/version").status, 405);
  EXPECT_EQ(call("GET", "/api/nothing").status, 404);
  auto seen = server_->requests();
  // Refused calls count too: the 401 on last_seen, the version post, the 405 and the 404, in that
  // order. The two /_mock/ calls are absent, even the one with a wrong token.
  ASSERT_EQ(seen.size(), 4u);
  EXPECT_FALSE(seen[0]["authorized"].get<bool>());
  EXPECT_EQ(seen[1]["form"], json({{"version", "1.0"}}));
  EXPECT_EQ(seen[3]["status"], 404);
  EXPECT_EQ(server_->state()["reported"]["version"], "1.0");
  for (const auto& r : seen) EXPECT_EQ(r.dump().find(MockServer::kToken), std::string::npos);

  call("POST", "/_mock/reset");
  EXPECT_TRUE(server_->requests().empty());
}

TEST(MockRecordFile, HoldsOneJSONLinePerRequest) {
  testutil::TempDir dir;
  mock::MockOptions o;
  o.recordFile = dir.file("requests.jsonl");
  {
    MockServer server(o);
    auto client = server.client();
    for (const char* path : {"/api/last_seen", "/api/zones/agent"}) {
      auto req = netx::NewRequest("GET", server.url(path), std::nullopt);
      req->headers = {{"Authorization", MockServer::kToken}};
      netx::DrainAndClose(client->Do(*req)->get());
    }
  }
  std::string text = testutil::readAll(o.recordFile);
  auto nl = text.find('\n');
  ASSERT_NE(nl, std::string::npos);
  EXPECT_EQ(json::parse(text.substr(0, nl))["path"], "/api/last_seen");
  // Parsing everything after the first line feed as one document also proves there is no third
  // line, since extra JSON would make the parse throw.
  EXPECT_EQ(json::parse(text.substr(nl + 1))["path"], "/api/zones/agent");
}
