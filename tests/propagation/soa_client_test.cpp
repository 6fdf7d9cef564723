// The SOA client against stand-in servers on loopback: what each kind of
// answer reads as, TCP after a truncated answer, and what a server that
// answers nothing costs.
#include <gtest/gtest.h>

#include "propagation/soa_client.h"
#include "testutil/fake_dns_server.h"

using namespace std::chrono_literals;
using namespace vodarurer;
using namespace vodarurer::propagation;
using testutil::FakeDnsServer;

namespace {

// The server is an index into the address list given to ask(), not an address. Answers come back
// in the order of the queries, and givenUp in the order of the servers.
std::vector<SoaQuery> zonesAt(std::size_t server, const std::vector<std::string>& zones) {
  std::vector<SoaQuery> out;
  for (const auto& zone : zones) out.push_back({zone, server});
  return out;
}

std::vector<std::string> numbered(const std::string& prefix, int n) {
  std::vector<std::string> out;
  for (int i = 0; i < n; i++) out.push_back(prefix + std::to_string(i) + ".example");
  return out;
}

}  // namespace

TEST(SoaClient, ReadsEveryKindOfAnswer) {
  FakeDnsServer server;
  ASSERT_TRUE(server.listening()) << server.why();
  // The numbers given to answerWith are DNS response codes. Code 0 with no record is success
  // without an SOA, which has to read differently from a refusal.
  server.serve("served.example", 2026010101);
  server.answerWith("nx.example", 3);
  server.answerWith("refused.example", 5);
  server.answerWith("notauth.example", 9);
  server.answerWith("servfail.example", 2);
  server.answerWith("notimp.example", 4);
  server.answerWith("empty.example", 0);
  server.answerUnauthoritative("cached.example", 7);
  // A response code without a Reply value of its own is kept as a number: 4 becomes otherRcode
  // with 4 in the third field. The fake server was told nothing about unknown.example and refuses
  // it.
  const std::vector<std::pair<std::string, SoaAnswer>> cases = {
      {"served.example", {Reply::serial, 2026010101}},
      {"SERVED.example", {Reply::serial, 2026010101}},
      {"nx.example", {Reply::nxdomain}},
      {"refused.example", {Reply::refused}},
      {"notauth.example", {Reply::notauth}},
      {"servfail.example", {Reply::servfail}},
      {"notimp.example", {Reply::otherRcode, 0, 4}},
      {"empty.example", {Reply::noSoa}},
      {"cached.example", {Reply::notAuthoritative}},
      {"unknown.example", {Reply::refused}},
  };
  std::vector<SoaQuery> queries;
  for (const auto& [zone, answer] : cases) queries.push_back({zone, 0});
  // The question is asked as given; the record found is compared in lower case.
  queries[1].zone = "served.example";
  AresSoaAsker asker;
  const AskOutcome outcome = asker.ask({server.address()}, queries, 5s);
  ASSERT_EQ(outcome.answers.size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); i++) {
    EXPECT_EQ(outcome.answers[i], cases[i].second) << cases[i].first << ": " << answerText(outcome.answers[i]);
  }
  EXPECT_FALSE(outcome.givenUp[0]);
  // One send for each query: error answers such as servfail are taken as final and not asked
  // again.
  EXPECT_EQ(outcome.sent, cases.size());
}

TEST(SoaClient, AsksAgainOverTcpWhenTheAnswerIsTruncated) {
  FakeDnsServer server;
  ASSERT_TRUE(server.listening()) << server.why();
  server.serve("big.example", 42);
  server.truncateOverUdp(true);
  AresSoaAsker asker;
  const AskOutcome outcome = asker.ask({server.address()}, {{"big.example", 0}}, 5s);
  EXPECT_EQ(outcome.answers[0], (SoaAnswer{Reply::serial, 42})) << answerText(outcome.answers[0]);
  // The truncated answer costs one UDP query and one TCP query. A second UDP query would mean that
  // the client had retried instead of changing transport.
  EXPECT_EQ(server.udpQueries(), 1u);
  EXPECT_EQ(server.tcpQueries(), 1u);
}

// Many zones at a server that answers nothing cost one time-out, and the
// server beside it is asked all the same.
TEST(SoaClient, ASilentServerCostsOneTimeOut) {
  FakeDnsServer silent, answering;
  ASSERT_TRUE(silent.listening() && answering.listening()) << silent.why() << answering.why();
  silent.silence(true);
  const auto zones = numbered("z", 200);
  for (const auto& zone : zones) answering.serve(zone, 1);
  // The first 200 queries go to the silent server and the next 200 to the answering one, so the
  // answer for zone i at the second server is at zones.size() + i.
  std::vector<SoaQuery> queries = zonesAt(0, zones);
  for (const auto& q : zonesAt(1, zones)) queries.push_back(q);

  // At most 8 of the 16 places go to one server, so the silent one cannot take them all and hold
  // up its neighbour.
  AresSoaAsker asker({.timeout = 300ms, .inFlight = 16, .inFlightPerServer = 8});
  const auto start = std::chrono::steady_clock::now();
  const AskOutcome outcome = asker.ask({silent.address(), answering.address()}, queries, 10s);
  const auto took = std::chrono::steady_clock::now() - start;

  EXPECT_TRUE(outcome.givenUp[0]);
  EXPECT_FALSE(outcome.givenUp[1]);
  std::size_t timedOut = 0, notAsked = 0;
  for (std::size_t i = 0; i < zones.size(); i++) {
    // The comparison adds 0 or 1. With 200 zones and at most 8 in flight, at least 192 have to end
    // as notAsked.
    timedOut += outcome.answers[i].reply == Reply::timedOut;
    notAsked += outcome.answers[i].reply == Reply::notAsked;
    EXPECT_EQ(outcome.answers[zones.size() + i], (SoaAnswer{Reply::serial, 1})) << zones[i];
  }
  EXPECT_GE(timedOut, 1u);
  EXPECT_LE(timedOut, 8u);  // those in flight at once
  EXPECT_EQ(timedOut + notAsked, zones.size());
  EXPECT_LE(silent.udpQueries(), 8u);
  // The limit is 1.1 s. Waiting out the time-out for batch after batch of 8 would take 25 rounds
  // of 300 ms, or 7.5 s.
  EXPECT_LT(took, 2 * 300ms + 500ms);
}

// A datagram lost while the server goes on answering is one zone unanswered
// this time, not a server given up.
TEST(SoaClient, ALostDatagramIsNotAServerGone) {
  FakeDnsServer server;
  ASSERT_TRUE(server.listening()) << server.why();
  const auto zones = numbered("z", 20);
  for (const auto& zone : zones) server.serve(zone, 9);
  // The datagram dropped is the first to arrive, and the check on answers[0] relies on queries
  // being sent in the order given.
  server.dropNext(1);
  AresSoaAsker asker({.timeout = 300ms, .inFlight = 4, .inFlightPerServer = 4});
  const AskOutcome outcome = asker.ask({server.address()}, zonesAt(0, zones), 10s);
  // The other 19 answers show that the server is alive, so one time-out must not end the questions
  // to it as it does for a silent server.
  EXPECT_FALSE(outcome.givenUp[0]);
  EXPECT_EQ(outcome.answers[0].reply, Reply::timedOut);
  for (std::size_t i = 1; i < zones.size(); i++) EXPECT_EQ(outcome.answers[i].reply, Reply::serial) << zones[i];
}

TEST(SoaClient, APortWithoutAServerIsGivenUpAtOnce) {
  int port = 0;
  {
    FakeDnsServer gone;  // a port just freed: nothing listens there now
    ASSERT_TRUE(gone.listening()) << gone.why();
    // Kept for use after the server is destroyed at the end of this block, which is what frees the
    // port.
    port = gone.address().port;
  }
  // The refusal comes back to a read, or to the next send.
  for (int zones : {1, 10}) {
    // The time-out is longer than the 2 s allowed below, so the test passes only if the refused
    // port ends the call, not the time-out.
    AresSoaAsker asker({.timeout = 3s});
    const auto start = std::chrono::steady_clock::now();
    const AskOutcome outcome =
        asker.ask({{"127.0.0.1", std::uint16_t(port)}}, zonesAt(0, numbered("z", zones)), 10s);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2s) << zones;
    EXPECT_TRUE(outcome.givenUp[0]) << zones;
    std::size_t failed = 0;
    for (const auto& answer : outcome.answers) {
      failed += answer.reply == Reply::failed;
      // With 10 zones, those not yet sent when the refusal arrives read as notAsked. How many fail
      // depends on timing, hence only a lower bound of one.
      EXPECT_TRUE(answer.reply == Reply::failed || answer.reply == Reply::notAsked) << answerText(answer);
    }
    EXPECT_GE(failed, 1u) << zones;
  }
}

TEST(SoaClient, TheTimeGivenEndsTheCall) {
  FakeDnsServer silent;
  ASSERT_TRUE(silent.listening()) << silent.why();
  silent.silence(true);
  // The 5 s time-out cannot expire within the 200 ms given to the call, so the overall limit is
  // what ends it.
  AresSoaAsker asker({.timeout = 5s});
  const auto start = std::chrono::steady_clock::now();
  const AskOutcome outcome = asker.ask({silent.address()}, zonesAt(0, numbered("z", 3)), 200ms);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
  // Queries cut off by the overall limit read as notAsked, not timedOut, and the server is not
  // given up: too little time has passed to judge it.
  for (const auto& answer : outcome.answers) EXPECT_EQ(answer.reply, Reply::notAsked);
  EXPECT_FALSE(outcome.givenUp[0]);
}

TEST(SoaClient, AnswersEveryOneOfManyQueries) {
  FakeDnsServer server;
  ASSERT_TRUE(server.listening()) << server.why();
  const auto zones = numbered("zone", 2000);
  // The serial is the zone's own index, so an answer matched to the wrong query shows up as a
  // wrong number.
  for (std::size_t i = 0; i < zones.size(); i++) server.serve(zones[i], std::uint32_t(i));
  AresSoaAsker asker;
  const AskOutcome outcome = asker.ask({server.address()}, zonesAt(0, zones), 20s);
  EXPECT_EQ(outcome.sent, zones.size());
  for (std::size_t i = 0; i < zones.size(); i++) {
    // Stops at the first mismatch instead of printing up to 2000 of them.
    ASSERT_EQ(outcome.answers[i], (SoaAnswer{Reply::serial, std::uint32_t(i)})) << zones[i];
  }
}
