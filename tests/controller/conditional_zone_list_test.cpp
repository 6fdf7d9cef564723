#include <gtest/gtest.h>

#include <set>
#include <string>

#include "controller_fixture.h"

using namespace vodarurer;

namespace {

constexpr const char* kZoneList = "/api/zones/agent";

std::set<std::string> names(const controller::ControllerZones& zones) { return {zones->begin(), zones->end()}; }

class ConditionalZoneList : public testutil::ControllerTest {
 protected:
  // What the last request for the list asked with, "-" for nothing.
  std::string lastAsked(const char* header) const {
    const auto seen = requestsTo(kZoneList);
    if (seen.empty()) return "no request";
    const auto& value = seen.back()[header];
    return value.is_null() ? "-" : value.get<std::string>();
  }
  int lastStatus() const { return requestsTo(kZoneList).back()["status"].get<int>(); }
};

TEST_F(ConditionalZoneList, AnUnchangedListIsAnsweredWithoutABodyAndAChangedOneInFull) {
  struct Case {
    std::string validator;
    const char* header;  // of the request that asks
  } cases[] = {{"etag", "if_none_match"}, {"last-modified", "if_modified_since"}};
  std::set<std::string> stored;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.validator);
    server->setZoneListValidator(c.validator);
    auto client = this->client();
    const std::string a = c.validator + "-a.example", b = c.validator + "-b.example";
    ASSERT_TRUE(client.bulkInsert({a, b}).error == std::nullopt);
    stored.insert({a, b});

    auto first = client.FetchControllerZones(stored.size());
    ASSERT_TRUE(first) << first.error().message();
    EXPECT_EQ(names(*first), stored);
    EXPECT_EQ(lastAsked(c.header), "-");
    EXPECT_EQ(lastStatus(), 200);

    auto same = client.FetchControllerZones(stored.size());
    ASSERT_TRUE(same) << same.error().message();
    EXPECT_NE(lastAsked(c.header), "-");
    EXPECT_EQ(lastStatus(), 304);
    EXPECT_EQ(names(*same), stored);
    EXPECT_EQ(*same, *first) << "a list answered with 304 is the one given before";

    const std::string added = c.validator + "-c.example";
    ASSERT_TRUE(client.bulkInsert({added}).error == std::nullopt);
    stored.insert(added);
    auto changed = client.FetchControllerZones(stored.size());
    ASSERT_TRUE(changed) << changed.error().message();
    EXPECT_EQ(lastStatus(), 200);
    EXPECT_EQ(names(*changed), stored);

    // A client that starts afresh has nothing to ask about.
    auto restarted = this->client();
    ASSERT_TRUE(restarted.FetchControllerZones(stored.size()));
    EXPECT_EQ(lastAsked(c.header), "-");
    EXPECT_EQ(lastStatus(), 200);
  }
}

TEST_F(ConditionalZoneList, AControllerWithoutValidatorsIsAskedAsAlways) {
  auto client = this->client();
  ASSERT_TRUE(client.bulkInsert({"a.example"}).error == std::nullopt);
  controller::ControllerZones first;
  for (int i = 0; i < 2; i++) {
    auto zones = client.FetchControllerZones(1);
    ASSERT_TRUE(zones) << zones.error().message();
    EXPECT_EQ(names(*zones), std::set<std::string>{"a.example"});
    EXPECT_EQ(lastAsked("if_none_match"), "-");
    EXPECT_EQ(lastAsked("if_modified_since"), "-");
    if (i == 0) first = *zones;
  }
  // Sent again as it was, the list is the one given before; changed, it is not.
  EXPECT_EQ(*client.FetchControllerZones(1), first);
  ASSERT_TRUE(client.bulkInsert({"b.example"}).error == std::nullopt);
  auto changed = client.FetchControllerZones(2);
  ASSERT_TRUE(changed) << changed.error().message();
  EXPECT_NE(*changed, first);
  EXPECT_EQ(names(*changed), (std::set<std::string>{"a.example", "b.example"}));
}

// A 304 to a question never asked has no list to stand for (a cache on the
// way, a controller remembering an earlier process): asked again at once
// past every cache, and when that is a 304 too, the fetch fails as any
// failed request does, so that monitoring sees it.
TEST_F(ConditionalZoneList, ANotModifiedToAnUnconditionalRequestIsAskedAgainPastCaches) {
  server->setZoneListValidator("etag");
  auto client = this->client();
  std::vector<std::string> told;
  client.afterRequest = [&](const Error* failure) { told.push_back(failure ? failure->message() : "ok"); };
  ASSERT_TRUE(client.bulkInsert({"a.example"}).error == std::nullopt);
  told.clear();

  server->script(kZoneList, mock::statusReply(304));
  auto listed = client.FetchControllerZones(1);
  ASSERT_TRUE(listed) << listed.error().message();
  EXPECT_EQ(names(*listed), std::set<std::string>{"a.example"});
  EXPECT_EQ(lastAsked("cache_control"), "no-cache");
  EXPECT_EQ(lastAsked("if_none_match"), "-");
  EXPECT_EQ(told, std::vector<std::string>{"ok"});

  told.clear();
  auto fresh = this->client();
  fresh.afterRequest = [&](const Error* failure) { told.push_back(failure ? failure->message() : "ok"); };
  server->script(kZoneList, mock::statusReply(304), 2);
  auto answered = fresh.FetchControllerZones(1);
  ASSERT_FALSE(answered);
  const std::string want =
      "[api] controller answered GET /api/zones/agent with 304 Not Modified to a request that asked for the whole "
      "list, also past caches — the stale-zone clean-up waits for a list";
  EXPECT_EQ(answered.error().message(), want);
  EXPECT_EQ(told, std::vector<std::string>{want}) << "a failure the status file counts";
  ASSERT_TRUE(fresh.FetchControllerZones(1));
  EXPECT_EQ(lastStatus(), 200);
}

// A validator is sent back as it came only when it can be: an over-long one
// is not kept, and the next request is unconditional.
TEST_F(ConditionalZoneList, AValidatorThatCannotBeSentBackIsNotKept) {
  auto client = this->client();
  mock::ScriptedReply reply = mock::bodyReply(R"([{"zone":"a.example"}])");
  reply.headers["ETag"] = "\"" + std::string(2048, 'x') + "\"";
  server->script(kZoneList, reply);
  ASSERT_TRUE(client.FetchControllerZones(0));
  ASSERT_TRUE(client.FetchControllerZones(0));
  EXPECT_EQ(lastAsked("if_none_match"), "-");
}

}  // namespace
