/*
 * Checks the bulk upload of zones against a fake controller that records requests and can be told
 * how to answer. An upload sends the list in chunks of up to 1000 and moves forward by the number
 * of zones each reply acknowledges. It stops when all are taken, when a request or reply is an
 * error, after four rounds without progress, or when the time left is too short for another chunk.
 * The tests turn the recorded form fields back into zone lists to see which part of the list each
 * chunk carried. The reading of counts from a reply is tested separately at the end.
 */
#include <gtest/gtest.h>

#include <thread>

#include <fmt/format.h>

#include "controller_fixture.h"
#include "logging/logging.h"

using namespace std::chrono_literals;
using namespace vodarurer;
using controller::getIntField;
using mock::bodyReply;
using nlohmann::json;

namespace {

// The numbers are padded to five digits, so the names differ and sort in list order: 7 gives
// z00007.example.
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
  // Each zone brings two fields, zone[i] and owner[i]. After a gap in the numbers the loop stops
  // early, the form holds more than twice the zones counted, and this fails. It is an EXPECT
  // because gtest's ASSERT cannot be used in a function that returns a value.
  EXPECT_EQ(form.size(), 2 * zones.size()) << "every zone has its owner and nothing else is sent";
  return zones;
}

// The range is half open: 700 to 1700 gives the 1000 elements 700 to 1699. Both ends must lie
// within the vector, as nothing here checks them.
std::vector<std::string> slice(const std::vector<std::string>& v, std::size_t from, std::size_t to) {
  return {v.begin() + std::ptrdiff_t(from), v.begin() + std::ptrdiff_t(to)};
}

// No error becomes an empty string, so the tables can use one to expect success.
std::string errorOf(const controller::UploadOutcome& outcome) {
  return outcome.error ? outcome.error->message() : "";
}

// Every zone taken, without an error.
bool allTaken(const controller::UploadOutcome& outcome, std::size_t zones) {
  return !outcome.error && outcome.acknowledged == zones;
}

}  // namespace

class BulkInsert : public testutil::ControllerTest {
 protected:
  // Holds the requests of the whole test, oldest first, and not just those of the last upload, so
  // a test with several uploads has to allow for the earlier ones.
  std::vector<json> chunks() { return requestsTo("/api/zones/bulk_insert"); }
};

TEST_F(BulkInsert, SendsChunksOfAThousandNumberedFromOneWithTheirOwners) {
  auto zones = zoneNames(2500);
  // One owner needs trimming, one is nothing but blanks and the third zone has no entry: they
  // travel as alice, N/A and N/A.
  controller::OwnerMap owners{{zones[0], "  alice "}, {zones[1], " \t"}, {zones[2500 - 1], "bob"}};
  auto client = this->client();
  ASSERT_TRUE(allTaken(client.bulkInsert(zones, &owners), 2500));

  auto sent = chunks();
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(chunkZones(sent[0]), slice(zones, 0, 1000));
  EXPECT_EQ(chunkZones(sent[1]), slice(zones, 1000, 2000));
  EXPECT_EQ(chunkZones(sent[2]), slice(zones, 2000, 2500));
  EXPECT_EQ(sent[0]["form"]["owner[1]"], "alice");
  EXPECT_EQ(sent[0]["form"]["owner[2]"], "N/A");
  EXPECT_EQ(sent[0]["form"]["owner[3]"], "N/A");
  // The numbers start again in each chunk: zone 2500 is number 500 of the third, after two chunks
  // of 1000.
  EXPECT_EQ(sent[2]["form"]["owner[500]"], "bob");
  auto stored = server->zones();
  EXPECT_EQ(stored.size(), 2500u);
  EXPECT_EQ(stored[zones[0]], "alice");
  EXPECT_TRUE(clock.sleeps().empty());

  // An empty list counts as taken without a request, so the number of chunks stays at three.
  EXPECT_TRUE(allTaken(client.bulkInsert({}), 0));
  EXPECT_EQ(chunks().size(), 3u);
}

TEST_F(BulkInsert, WithoutOwnersEveryZoneTravelsAsUnknown) {
  auto client = this->client();
  ASSERT_TRUE(allTaken(client.bulkInsert({"a.example", "b.example"}), 2));
  EXPECT_EQ(server->zones(), (std::map<std::string, std::string>{{"a.example", "N/A"}, {"b.example", "N/A"}}));
}

TEST_F(BulkInsert, UnacknowledgedZonesLeadTheNextChunk) {
  auto zones = zoneNames(2500);
  // Accepted and skipped zones both count as acknowledged: 600 + 100 = 700. They are taken to be
  // the first 700 of the chunk, so the next one runs from 700 to 1699 and the last carries the
  // remaining 800. The script answers one request; the later ones get the fake's ordinary reply.
  server->script("/api/zones/bulk_insert", bodyReply(R"({"message":"OK","accepted":600,"skipped":100})"));
  auto client = this->client();
  ASSERT_TRUE(allTaken(client.bulkInsert(zones), 2500));
  auto sent = chunks();
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(chunkZones(sent[0]), slice(zones, 0, 1000));
  EXPECT_EQ(chunkZones(sent[1]), slice(zones, 700, 1700));
  EXPECT_EQ(chunkZones(sent[2]), slice(zones, 1700, 2500));
}

TEST_F(BulkInsert, APartiallyAcceptingControllerGetsEveryZoneInTheEnd) {
  logging::Capture log;
  auto zones = zoneNames(1000);
  // At most 400 zones are acknowledged per request, so the chunks hold 1000, 600 and 200 zones.
  server->setAckLimit(400);
  auto client = this->client();
  ASSERT_TRUE(allTaken(client.bulkInsert(zones), 1000));
  auto sent = chunks();
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(chunkZones(sent[1]), slice(zones, 400, 1000));
  EXPECT_EQ(chunkZones(sent[2]), slice(zones, 800, 1000));
  EXPECT_EQ(server->zones().size(), 1000u);
  // A chunk logs a line when part of it was not taken; the third was taken whole and adds none.
  // `pending` is the count before the chunk's own acknowledgement is subtracted, hence 1000 and
  // then 600.
  EXPECT_EQ(log.lines(), (std::vector<std::string>{
                             "[controller] bulk_insert partial failure chunk=1000 acknowledged=400 rejected=600 pending=1000",
                             "[controller] bulk_insert partial failure chunk=600 acknowledged=400 rejected=200 pending=600",
                         }));
}

TEST_F(BulkInsert, FourRoundsWithoutProgressEndTheUpload) {
  server->setAckLimit(0);
  // More than one chunk's worth, so the two figures differ: the error reports all 1500 as pending,
  // while each request carries the first 1000.
  auto zones = zoneNames(1500);
  auto client = this->client();
  auto result = client.bulkInsert(zones);
  EXPECT_EQ(result.acknowledged, 0u);
  EXPECT_EQ(errorOf(result), "bulk_insert made no progress: pending=1500 last_acknowledged=0 no_progress_rounds=4");
  auto sent = chunks();
  ASSERT_EQ(sent.size(), 4u);
  for (const auto& chunk : sent) EXPECT_EQ(chunkZones(chunk), slice(zones, 0, 1000));
  EXPECT_TRUE(clock.sleeps().empty()) << "a chunk without progress is sent again at once";
}

TEST_F(BulkInsert, RepliesDecideHowManyZonesWereTaken) {
  // The message must be ok in any letter case but without blanks around it. `accepted` counts when
  // `skipped` is there too; alone it is ignored and the whole chunk is taken. A value of true is
  // no number, so `received` is used instead. Sums are held to the chunk, so 5000 + 9 means 3 and
  // -5 means 0. Plain text, an empty body and an array take the whole chunk, but null is an error.
  struct Case {
    std::string reply;
    // Three zones fit in one chunk, so a second entry shows what was left over: {3, 1} means two
    // were taken and {3, 3} none. The fake's ordinary reply to the second request ends the upload.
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
      // Invalid UTF-8 is read as U+FFFD, not as a reply that is not JSON.
      {"{\"message\":\"queued \xff\"}", {3}, "bulk_insert message: queued \xEF\xBF\xBD"},
      {"{\"message\":\"ok\",\"received\":1,\"note\":\"\xC3\"}", {3, 2}, ""},
  };
  auto zones = zoneNames(3);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reply);
    // Requests of the earlier cases stay recorded, so this case's own begin at this index.
    std::size_t before = chunks().size();
    server->script("/api/zones/bulk_insert", bodyReply(c.reply));
    auto client = this->client();
    auto result = client.bulkInsert(zones);
    EXPECT_EQ(errorOf(result), c.wantError);
    auto sent = chunks();
    std::vector<std::size_t> sizes;
    for (std::size_t i = before; i < sent.size(); i++) sizes.push_back(chunkZones(sent[i]).size());
    EXPECT_EQ(sizes, c.wantChunks);
  }
}

TEST_F(BulkInsert, AFailedRequestEndsTheUploadWithItsError) {
  server->setAckLimit(1000);
  auto client = this->client();
  // Scripted replies for a path are used up in order, one per request: this one answers the first
  // chunk and the 413 the second. The outcome then carries a count and an error together, so a
  // caller must not drop the count when there is an error.
  server->script("/api/zones/bulk_insert", bodyReply(R"({"message":"ok","accepted":1000})"));
  server->script("/api/zones/bulk_insert", mock::statusReply(413));
  auto result = client.bulkInsert(zoneNames(1500));
  EXPECT_EQ(result.acknowledged, 1000u) << "the first chunk counts";
  EXPECT_EQ(errorOf(result), "[api] HTTP 413 from " + server.address() +
                                 "/api/zones/bulk_insert — payload too large. Too many zones in one batch?");
}

// A chunk starts only when one like the last ends in time; the rest is the
// caller's to offer on its next pass. The first always goes.
TEST_F(BulkInsert, AChunkStartsOnlyWhenItEndsInTime) {
  auto client = this->client();
  // Taken while no request is recorded, so it is the clock's time before any chunk has added to
  // it.
  const auto start = clock.now();
  // Each chunk takes two seconds.
  clock.onNow = [&](auto now) { return now + 2s * chunks().size(); };
  // The first chunk ends at 2 s and another like it would end at 4 s, past the limit of 3 s, so it
  // is not started. Stopping for time is not an error.
  auto result = client.bulkInsert(zoneNames(3500), nullptr, start + 3s);
  EXPECT_FALSE(result.error);
  EXPECT_EQ(result.acknowledged, 1000u);
  EXPECT_EQ(chunks().size(), 1u);

  result = client.bulkInsert(zoneNames(3500), nullptr, clock.now() - 1s);
  EXPECT_EQ(result.acknowledged, 1000u) << "even when it is late already";

  // Two chunks of 2 s end exactly at the limit of 4 s, which still counts as in time. With the two
  // uploads before, that makes 1 + 1 + 2 = 4 requests.
  result = client.bulkInsert(zoneNames(3500), nullptr, clock.now() + 4s);
  EXPECT_EQ(result.acknowledged, 2000u);
  EXPECT_EQ(chunks().size(), 4u);
}

// The controller may have stored a chunk whose reply came too late: it is
// not sent again at once, but offered on the caller's next pass.
TEST_F(BulkInsert, AChunkWhoseReplyIsLateIsNotSentAgainAtOnce) {
  server->script("/api/zones/bulk_insert", mock::delayedReply(1500ms));
  auto client = this->client();
  // Waiting 300 ms for the headers of a reply that is held back for 1500 ms makes the request fail
  // although the controller received it.
  netx::ClientSettings settings;
  settings.responseHeaderTimeout = 300ms;
  client.httpc = server.client(settings);
  auto result = client.bulkInsert(zoneNames(10));
  EXPECT_EQ(result.acknowledged, 0u);
  EXPECT_TRUE(result.error);
  // The upload gives up before the reply is due, so the request may not be recorded yet. This
  // waits for it, for at most 50 × 100 ms = 5 s.
  for (int i = 0; i < 50 && chunks().empty(); i++) std::this_thread::sleep_for(100ms);
  EXPECT_EQ(chunks().size(), 1u);
}

// JSON numbers are cut towards zero, 12.9 to 12 and -12.9 to -12, and 1e30 is held at the largest
// value. Strings are trimmed and must then be a whole integer in range: "12.5" and twenty nines
// give no value instead of a rounded or limited one.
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
    // A list holding one pair of name and value becomes a JSON object, so this is {"accepted":
    // value}.
    json reply = {{"accepted", c.value}};
    EXPECT_EQ(getIntField(reply, "accepted"), c.want) << c.value.dump();
  }
  // A missing field and a reply that is no object both give no value and do not throw.
  EXPECT_EQ(getIntField(json{{"other", 1}}, "accepted"), std::nullopt);
  EXPECT_EQ(getIntField(json::array({1}), "accepted"), std::nullopt);
}
