#include <gtest/gtest.h>

#include <fmt/format.h>

#include "controller_fixture.h"
#include "logging/logging.h"

using namespace std::chrono_literals;
using namespace vodarurer;
using controller::getIntField;
using mock::bodyReply;
using nlohmann::json;

namespace {

std::vector<std::string> zoneNames(std::size_t n) {
  std::vector<std::string> zones;
  for (std::size_t i = 0; i < n; i++) zones.push_back(fmt::format("z{:05}.example", i));
  return zones;
}

// The zones of one recorded chunk, in the order of their numbers, which
// must run from 1 without a gap.
std::vector<std::string> chunkZones(const json& request) {
  const json& form = request["form"];
  std::vector<std::string> zones;
  for (std::size_t i = 1; form.contains(fmt::format("zone[{}]", i)); i++) {
    zones.push_back(form[fmt::format("zone[{}]", i)]);
  }
  EXPECT_EQ(form.size(), 2 * zones.size()) << "every zone has its owner and nothing else is sent";
  return zones;
}

std::vector<std::string> slice(const std::vector<std::string>& v, std::size_t from, std::size_t to) {
  return {v.begin() + std::ptrdiff_t(from), v.begin() + std::ptrdiff_t(to)};
}

}  // namespace

class BulkInsert : public testutil::ControllerTest {
 protected:
  std::vector<json> chunks() { return requestsTo("/api/zones/bulk_insert"); }
};

TEST_F(BulkInsert, SendsChunksOfAThousandNumberedFromOneWithTheirOwners) {
  auto zones = zoneNames(2500);
  controller::OwnerMap owners{{zones[0], "  alice "}, {zones[1], " \t"}, {zones[2500 - 1], "bob"}};
  auto client = this->client();
  ASSERT_TRUE(client.bulkInsert(zones, &owners));

  auto sent = chunks();
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(chunkZones(sent[0]), slice(zones, 0, 1000));
  EXPECT_EQ(chunkZones(sent[1]), slice(zones, 1000, 2000));
  EXPECT_EQ(chunkZones(sent[2]), slice(zones, 2000, 2500));
  EXPECT_EQ(sent[0]["form"]["owner[1]"], "alice");
  EXPECT_EQ(sent[0]["form"]["owner[2]"], "N/A");
  EXPECT_EQ(sent[0]["form"]["owner[3]"], "N/A");
  EXPECT_EQ(sent[2]["form"]["owner[500]"], "bob");
  auto stored = server->zones();
  EXPECT_EQ(stored.size(), 2500u);
  EXPECT_EQ(stored[zones[0]], "alice");
  EXPECT_TRUE(clock.sleeps().empty());

  EXPECT_TRUE(client.bulkInsert({}));
  EXPECT_EQ(chunks().size(), 3u);
}

TEST_F(BulkInsert, WithoutOwnersEveryZoneTravelsAsUnknown) {
  auto client = this->client();
  ASSERT_TRUE(client.bulkInsert({"a.example", "b.example"}));
  EXPECT_EQ(server->zones(), (std::map<std::string, std::string>{{"a.example", "N/A"}, {"b.example", "N/A"}}));
}

TEST_F(BulkInsert, UnacknowledgedZonesLeadTheNextChunk) {
  auto zones = zoneNames(2500);
  server->script("/api/zones/bulk_insert", bodyReply(R"({"message":"OK","accepted":600,"skipped":100})"));
  auto client = this->client();
  ASSERT_TRUE(client.bulkInsert(zones));
  auto sent = chunks();
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(chunkZones(sent[0]), slice(zones, 0, 1000));
  EXPECT_EQ(chunkZones(sent[1]), slice(zones, 700, 1700));
  EXPECT_EQ(chunkZones(sent[2]), slice(zones, 1700, 2500));
}

TEST_F(BulkInsert, APartiallyAcceptingControllerGetsEveryZoneInTheEnd) {
  logging::Capture log;
  auto zones = zoneNames(1000);
  server->setAckLimit(400);
  auto client = this->client();
  ASSERT_TRUE(client.bulkInsert(zones));
  auto sent = chunks();
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(chunkZones(sent[1]), slice(zones, 400, 1000));
  EXPECT_EQ(chunkZones(sent[2]), slice(zones, 800, 1000));
  EXPECT_EQ(server->zones().size(), 1000u);
  EXPECT_EQ(log.lines(), (std::vector<std::string>{
                             "[controller] bulk_insert partial failure chunk=1000 acknowledged=400 rejected=600 pending=1000",
                             "[controller] bulk_insert partial failure chunk=600 acknowledged=400 rejected=200 pending=600",
                         }));
}

TEST_F(BulkInsert, FourRoundsWithoutProgressEndTheUpload) {
  server->setAckLimit(0);
  auto zones = zoneNames(1500);
  auto client = this->client();
  auto result = client.bulkInsert(zones);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message(), "bulk_insert made no progress: pending=1500 last_acknowledged=0 no_progress_rounds=4");
  auto sent = chunks();
  ASSERT_EQ(sent.size(), 4u);
  for (const auto& chunk : sent) EXPECT_EQ(chunkZones(chunk), slice(zones, 0, 1000));
  EXPECT_TRUE(clock.sleeps().empty()) << "a chunk without progress is sent again at once";
}

TEST_F(BulkInsert, RepliesDecideHowManyZonesWereTaken) {
  struct Case {
    std::string reply;
    std::vector<std::size_t> wantChunks;  // zones per request
    std::string wantError;
  } cases[] = {
      {R"({"message":"ok","received":2})", {3, 1}, ""},
      {R"({"message":"ok","accepted":1})", {3}, ""},
      {R"({"message":"Ok","accepted":" 1 ","skipped":0})", {3, 2}, ""},
      {R"({"message":"ok","accepted":1.9,"skipped":0})", {3, 2}, ""},
      {R"({"message":"ok","accepted":true,"received":1})", {3, 2}, ""},
      {R"({"message":"ok","accepted":5000,"skipped":9})", {3}, ""},
      {R"({"message":"ok","accepted":-5,"skipped":0})", {3, 3}, ""},
      {"zones stored", {3}, ""},
      {"", {3}, ""},
      {"[1,2]", {3}, ""},
      {R"({"message":" ok"})", {3}, "bulk_insert message:  ok"},
      {R"({"message":"queued"})", {3}, "bulk_insert message: queued"},
      {R"({"message":1})", {3}, "bulk_insert message: "},
      {"null", {3}, "bulk_insert message: "},
  };
  auto zones = zoneNames(3);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reply);
    std::size_t before = chunks().size();
    server->script("/api/zones/bulk_insert", bodyReply(c.reply));
    auto client = this->client();
    auto result = client.bulkInsert(zones);
    if (c.wantError.empty()) {
      EXPECT_TRUE(result) << result.error().message();
    } else {
      ASSERT_FALSE(result);
      EXPECT_EQ(result.error().message(), c.wantError);
    }
    auto sent = chunks();
    std::vector<std::size_t> sizes;
    for (std::size_t i = before; i < sent.size(); i++) sizes.push_back(chunkZones(sent[i]).size());
    EXPECT_EQ(sizes, c.wantChunks);
  }
}

TEST_F(BulkInsert, AFailedRequestEndsTheUploadWithItsError) {
  server->script("/api/zones/bulk_insert", mock::statusReply(413));
  auto client = this->client();
  auto result = client.bulkInsert(zoneNames(10));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message(), "[api] HTTP 413 from " + server.address() +
                                          "/api/zones/bulk_insert — payload too large. Too many zones in one batch?");
}

TEST_F(BulkInsert, TheDeadlineIsTestedBetweenChunks) {
  server->setAckLimit(1000);
  auto client = this->client();
  int calls = 0;
  // The deadline is set, the first chunk goes out, then two minutes and a
  // second have passed.
  clock.onNow = [&](auto now) { return now + (++calls <= 2 ? 0s : 121s); };
  auto result = client.bulkInsert(zoneNames(2500));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message(),
            "bulk_insert timed out after 2m0s: pending=1500 last_acknowledged=1000 no_progress_rounds=0");
  EXPECT_EQ(chunks().size(), 1u);
}

TEST(GetIntField, NumbersAndIntegerStringsArePresent) {
  struct Case {
    json value;
    std::optional<std::int64_t> want;
  } cases[] = {
      {12, 12},       {12.9, 12},     {-12.9, -12},   {" 12 ", 12},     {"+7", 7},
      {"-3", -3},     {"\t42\n", 42}, {"12.5", {}},   {"1_000", {}},    {"", {}},
      {"abc", {}},    {true, {}},     {nullptr, {}},  {json::array(), {}}, {"99999999999999999999", {}},
      {1e30, std::numeric_limits<std::int64_t>::max()},
  };
  for (const Case& c : cases) {
    json reply = {{"accepted", c.value}};
    EXPECT_EQ(getIntField(reply, "accepted"), c.want) << c.value.dump();
  }
  EXPECT_EQ(getIntField(json{{"other", 1}}, "accepted"), std::nullopt);
  EXPECT_EQ(getIntField(json::array({1}), "accepted"), std::nullopt);
}
