// The token never reaches an error or the log, in whatever form the
// controller quotes it.
#include "controller/redaction.h"

#include <gtest/gtest.h>

#include "controller_fixture.h"
#include "logging/logging.h"

using namespace vodarurer;

TEST(WithoutToken, EveryFormTheTokenComesBackInIsReplaced) {
  // Slash, quote and backslash are the characters that JSON escaping or percent-encoding rewrites,
  // so each form in the table differs from the token as written.
  const std::string token = "ab/c\"d\\e";
  struct Case {
    std::string name, text, want;
  } cases[] = {
      {"as written", "refused ab/c\"d\\e twice: ab/c\"d\\e", "refused [token] twice: [token]"},
      {"JSON-escaped, as PHP writes it", R"({"token":"ab\/c\"d\\e"})", R"({"token":"[token]"})"},
      {"JSON-escaped as \\u", R"(ab\u002Fc\u0022d\u005ce)", "[token]"},
      {"percent-encoded", "token=ab%2Fc%22d%5Ce&x=1", "token=[token]&x=1"},
      {"percent-encoded in lower case, mixed with literal bytes", "ab%2fc\"d%5ce", "[token]"},
      {"a prefix alone stays", "ab/c\"d", "ab/c\"d"},
      {"nothing of it", "HTTP 401", "HTTP 401"},
  };
  for (const auto& c : cases) EXPECT_EQ(controller::withoutToken(c.text, token), c.want) << c.name;
  EXPECT_EQ(controller::withoutToken("a b", "a b"), "[token]");
  // Form encoding writes a blank as "+", so a token with a blank has to be found in both
  // spellings.
  EXPECT_EQ(controller::withoutToken("a+b", "a b"), "[token]") << "a form-encoded blank";
  // An empty token would match at every position; the text must come back unchanged.
  EXPECT_EQ(controller::withoutToken("anything", ""), "anything");
}

// A refusal quoting the request, JSON-escaped, and a bulk_insert reply whose
// message carries the token: the errors, and the log, name "[token]".
TEST(TokenInReplies, NeitherTheErrorNorTheLogCarriesIt) {
  const std::string token = "tok/en+with%slashes";
  const std::string escaped = R"(tok\/en+with%slashes)";
  testutil::MockServer server({.token = token});
  config::Config cfg;
  cfg.Controller = server.address();
  cfg.Token = token;
  controller::Client client = controller::NewFromConfig(cfg).value();
  client.httpc = server.client();
  testutil::FakeClock clock;
  client.clock = &clock;
  logging::Capture log;

  server->script("/api/last_seen",
                 mock::bodyReply(R"({"message":"server not registered for token )" + escaped + R"("})", 403));
  auto heartbeat = client.SendLastSeenMsg();
  ASSERT_FALSE(heartbeat);
  EXPECT_NE(heartbeat.error().message().find("[token]"), std::string::npos) << heartbeat.error().message();

  // The same token percent-encoded: "/" is %2F, "+" is %2B and "%" itself is %25. The reply is no
  // HTTP failure, yet its message becomes the upload's error.
  server->script("/api/zones/bulk_insert",
                 mock::bodyReply(R"({"message":"token tok%2Fen%2Bwith%25slashes is not this server's"})"));
  const controller::UploadOutcome upload = client.bulkInsert({"a.example"});
  ASSERT_TRUE(upload.error);
  EXPECT_EQ(upload.error->message(), "bulk_insert message: token [token] is not this server's");

  // Here the body is no JSON and holds the token as written. The wording of the error is left
  // open; only the token's absence is checked, below.
  server->script("/api/last_seen", mock::bodyReply("not json " + token));
  auto undecoded = client.SendLastSeenMsg();
  ASSERT_FALSE(undecoded);

  for (const std::string& text :
       {heartbeat.error().message(), upload.error->message(), undecoded.error().message(), log.text()}) {
    // Searching for the first part alone, in its plain, JSON-escaped and percent-encoded spelling,
    // also catches a token that was replaced only in part.
    EXPECT_EQ(text.find("tok/en"), std::string::npos) << text;
    EXPECT_EQ(text.find("tok\\/en"), std::string::npos) << text;
    EXPECT_EQ(text.find("tok%2Fen"), std::string::npos) << text;
  }
}
