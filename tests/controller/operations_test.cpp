/*
 * Drives the controller client's reporting, fetching and removal calls against a mock server,
 * checking both what the caller gets back and what the server saw. A test scripts replies on a
 * path, makes a call, then looks at the result, the recorded requests, the mock's state or the
 * captured log. Scripted replies are used up by requests, after which the mock answers from its
 * own state. The clock records back-offs instead of the test timing them, so the number of sleeps
 * tells how many attempts failed in a way worth retrying.
 */
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "controller/zone_list.h"
#include "controller_fixture.h"
#include "logging/logging.h"

using namespace vodarurer;
using mock::bodyReply;

class Operations : public testutil::ControllerTest {};

TEST_F(Operations, HeartbeatReturnsTheMessageTrimmedAndLowerCased) {
  // An object or null is accepted even when "message" is absent or no string, and then yields an
  // empty text. HTML and a top-level array are errors. The first body is a raw string, so its \n
  // is a JSON escape that turns into a newline before the trimming.
  struct Case {
    std::string body;
    std::string want;
    bool ok;
  } cases[] = {
      {R"({"message":" ReCheck \n"})", "recheck", true},
      {R"({"message":5})", "", true},
      {R"({"status":"ok"})", "", true},
      {"{\"message\":\"recheck\xff\"}", "recheck\xEF\xBF\xBD", true},
      {"null", "", true},
      {"<html>maintenance</html>", "", false},
      {R"(["ok"])", "", false},
  };
  auto client = this->client();
  for (const Case& c : cases) {
    server->script("/api/last_seen", bodyReply(c.body));
    auto msg = client.SendLastSeenMsg();
    ASSERT_EQ(msg.has_value(), c.ok) << c.body;
    if (c.ok) {
      EXPECT_EQ(*msg, c.want) << c.body;
    }
  }
  // Nothing is scripted any more, so this is the mock's own heartbeat answer: each case above used
  // up exactly the reply it queued.
  EXPECT_EQ(client.SendLastSeenMsg().value_or("?"), "ok");
}

TEST_F(Operations, ReportsCarryTheirOneField) {
  auto client = this->client();
  ASSERT_TRUE(client.SendVersion("2.1.0"));
  ASSERT_TRUE(client.SendPanelInfo("N/A"));
  ASSERT_TRUE(client.SendDNSServerType("bind"));
  // The mock gathers the reports into one object, so equality also shows that no call sent a field
  // besides its own.
  EXPECT_EQ(server->state()["reported"],
            nlohmann::json({{"version", "2.1.0"}, {"panel", "N/A"}, {"dns_server_type", "bind"}}));
  auto seen = server->requests();
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0]["form"], nlohmann::json({{"version", "2.1.0"}}));
  EXPECT_EQ(seen[1]["path"], "/api/servers/send-panel-info");
  EXPECT_EQ(seen[2]["form"], nlohmann::json({{"dns_server_type", "bind"}}));

  // Just one 500 is queued. If the client retried it, the second attempt would get the normal
  // answer and the call would succeed.
  server->script("/api/version", mock::statusReply(500));
  auto failed = client.SendVersion("2.1.0");
  ASSERT_FALSE(failed);
  EXPECT_TRUE(failed.error().message().starts_with("[server] HTTP 500 from "));
}

TEST_F(Operations, SlaveIPsAreSplitAtCommasAndKeptAsSent) {
  struct Case {
    std::string body;
    std::vector<std::string> want;
  } cases[] = {
      {" 192.0.2.1, 192.0.2.2 ,\n", {"192.0.2.1", "192.0.2.2", ""}},
      {"   \n", {}},
      {"a,,b", {"a", "", "b"}},
      {"192.0.2.1, 192.0.2.1", {"192.0.2.1", "192.0.2.1"}},
  };
  auto client = this->client();
  for (const Case& c : cases) {
    server->script("/api/zones/nodes_ips/raw", bodyReply(c.body));
    auto ips = client.FetchSlaveIPs();
    ASSERT_TRUE(ips) << ips.error().message();
    EXPECT_EQ(*ips, c.want) << c.body;
  }
  server->setSlaveIPs({"198.51.100.7", "2001:db8::53"});
  EXPECT_EQ(client.FetchSlaveIPs().value(), (std::vector<std::string>{"198.51.100.7", "2001:db8::53"}));
}

// In the order the controller lists them, repeats too.
TEST_F(Operations, ControllerZonesAreTheStringZoneMembers) {
  // An item that is null, or an object without a string "zone", adds no name and does no harm. An
  // item of another kind, such as 1 or [], refuses the whole reply, as does anything after the
  // closing bracket.
  struct Case {
    std::string body;
    std::vector<std::string> want;
    bool ok;
  } cases[] = {
      {R"([{"zone":"a.example"},{"zone":5},{}])", {"a.example"}, true},
      {R"([{"zone":"c.example"},{"zone":"a.example"},{"zone":"c.example"},{"zone":"b.example"}])",
       {"c.example", "a.example", "c.example", "b.example"}, true},
      {R"([null,{"zone":"B.example.","owner":"x"}])", {"B.example."}, true},
      // The last "zone" member counts; nested ones are not the item's own.
      {R"([{"zone":"a.example","zone":"b.example"},{"zone":"c.example","zone":null}])", {"b.example"}, true},
      {R"([{"meta":{"zone":"x.example"},"zone":"d.example","tags":[{"zone":"y"}]}])", {"d.example"}, true},
      {R"([{"zone":{"name":"e.example"}},{"zone":["f.example"]}])", {}, true},
      {"[{\"zone\":\"bad\xff.example\"},{\"zone\":\"g.example\"}]", {"bad\xEF\xBF\xBD.example", "g.example"}, true},
      {"null", {}, true},
      {"[]", {}, true},
      {R"({"zone":"a.example"})", {}, false},
      {"[1]", {}, false},
      {"[[]]", {}, false},
      {"not json", {}, false},
      {R"([{"zone":"a.example"})", {}, false},
      {R"([{"zone":"a.example"}] [])", {}, false},
  };
  auto client = this->client();
  for (const Case& c : cases) {
    server->script("/api/zones/agent", bodyReply(c.body));
    auto zones = client.FetchControllerZones(0);
    ASSERT_EQ(zones.has_value(), c.ok) << c.body;
    if (c.ok) {
      EXPECT_EQ(std::vector<std::string>((*zones)->begin(), (*zones)->end()), c.want) << c.body;
    }
  }
}

// A list is allowed 2 MiB plus 512 bytes for every zone the caller knows
// of, so a large server's list fits while an endless reply is still cut off.
TEST_F(Operations, TheZoneListMayGrowWithTheZonesKnown) {
  EXPECT_EQ(controller::zoneListLimit(0), 2u << 20);
  EXPECT_EQ(controller::zoneListLimit(100000), (2u << 20) + 100000u * 512);
  // The allowance has a ceiling of 512 MiB: 2^40 zones at 512 bytes each would otherwise permit
  // 2^49 bytes.
  EXPECT_EQ(controller::zoneListLimit(std::size_t(1) << 40), 512u << 20);

  std::string list = "[";
  support::NameList want;
  // Stops just past 3 MiB, at some 48,000 entries of about 65 bytes each: over the 2 MiB base, yet
  // far below 512 bytes a zone.
  for (int i = 0; list.size() <= (3u << 20); i++) {
    std::string zone = fmt::format("zone-{:07}.example.com", i);
    list += (i ? "," : "") + nlohmann::json{{"zone", zone}, {"owner", "someone"}, {"id", i}}.dump();
    want.push_back(zone);
  }
  list += "]";
  auto client = this->client();
  logging::Capture log;
  // An over-long reply is retried, so all four attempts must meet the long list for the call to
  // fail.
  server->script("/api/zones/agent", bodyReply(list), 4);
  // 1000 known zones allow 2,097,152 + 512,000 = 2,609,152 bytes, less than the list's 3 MiB.
  auto refused = client.FetchControllerZones(1000);
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().message().starts_with("response body exceeded limit for ")) << refused.error().message();
  EXPECT_EQ(clock.sleeps().size(), 4u);

  server->script("/api/zones/agent", bodyReply(list));
  auto taken = client.FetchControllerZones(want.size());
  ASSERT_TRUE(taken) << taken.error().message();
  EXPECT_EQ(**taken, want);
}

namespace {

mock::ScriptedReply failingFor(const std::string& zone, int status) {
  mock::ScriptedReply r = mock::bodyReply("{}", status);
  // Ties the reply to the removal of one zone. Removals run in parallel, so a reply handed out by
  // order of arrival could hit any of them.
  r.zone = zone;
  return r;
}

}  // namespace

TEST_F(Operations, RemovalGoesOnPastFailedZonesAndReportsTheLastOneInTheOrderGiven) {
  auto client = this->client();
  ASSERT_FALSE(client.bulkInsert({"a.example", "b.example", "c.example", "d.example"}).error);

  logging::Capture log;
  // An empty list succeeds without a request being made.
  ASSERT_TRUE(client.SendZonesRemoval({}));
  EXPECT_TRUE(requestsTo("/api/zones/delete").empty());

  // c.example comes third in the list and a.example first, so the error returned must be the 500,
  // whichever request finishes last. The log still names both.
  server->script("/api/zones/delete", failingFor("c.example", 500));
  server->script("/api/zones/delete", failingFor("a.example", 403));
  auto removed = client.SendZonesRemoval({"a.example", "b.example", "c.example", "d.example"});
  ASSERT_FALSE(removed);
  std::string diagnosis = "[server] HTTP 500 from " + server.address() +
                          "/api/zones/delete — controller internal error. Check controller logs. Response: {}";
  EXPECT_EQ(removed.error().message(), diagnosis);
  EXPECT_TRUE(log.contains("[controller] zones/delete c.example: " + diagnosis));
  EXPECT_TRUE(log.contains("[controller] zones/delete a.example: [auth] HTTP 403 from "));
  EXPECT_EQ(log.lines().size(), 2u);
  EXPECT_EQ(server->zones(), (std::map<std::string, std::string>{{"a.example", "N/A"}, {"c.example", "N/A"}}));
  // One request per zone: neither the 500 nor the 403 is tried again.
  EXPECT_EQ(requestsTo("/api/zones/delete").size(), 4u);
}

TEST_F(Operations, RemovalsGoSeveralAtOnceButNeverMoreThanSixteen) {
  std::vector<std::string> zones;
  for (int i = 0; i < 40; i++) zones.push_back(fmt::format("z{}.example", i));
  auto client = this->client();
  ASSERT_FALSE(client.bulkInsert(zones).error);
  // Keeps requests open long enough to overlap; with instant answers the peak checked below could
  // stay at one.
  server->setLatency(std::chrono::milliseconds(100));
  server->script("/api/zones/delete", mock::statusReply(503), 2);  // two retried, then removed

  ASSERT_TRUE(client.SendZonesRemoval(zones));
  EXPECT_TRUE(server->zones().empty());
  std::multiset<std::string> asked;
  for (const auto& r : requestsTo("/api/zones/delete")) {
    // The two 503 attempts are left out. A multiset keeps repeats, so a zone removed twice would
    // show up as a difference.
    if (r["status"] == 200) asked.insert(r["form"]["zone"].get<std::string>());
  }
  EXPECT_EQ(asked, std::multiset<std::string>(zones.begin(), zones.end())) << "each zone removed exactly once";
  std::size_t most = server->state()["most_in_flight"];
  EXPECT_GT(most, 1u);
  EXPECT_LE(most, 16u);
  EXPECT_EQ(clock.sleeps().size(), 2u);
}
