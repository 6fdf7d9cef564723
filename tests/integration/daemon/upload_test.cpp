// The daemon offers every zone until the controller has taken it: a failed
// upload is offered again, a long one goes on over several ticks.
#include <gtest/gtest.h>

#include <map>

#include "testutil/daemon_harness.h"

using namespace std::chrono_literals;
using namespace vodarurer;
using namespace vodarurer::testutil;

namespace {

// How often each zone came in an upload the controller carried out,
// scripted delays included.
std::map<std::string, int> stored(DaemonHarness& h) {
  std::map<std::string, int> count;
  for (const auto& r : h.controller()->requests()) {
    if (r["path"] != "/api/zones/bulk_insert" || r["status"] != 200) continue;
    for (const auto& [key, value] : r["form"].items()) {
      if (key.starts_with("zone[")) count[value.get<std::string>()]++;
    }
  }
  return count;
}

// When each heartbeat came, in milliseconds.
std::vector<std::int64_t> heartbeats(DaemonHarness& h) {
  std::vector<std::int64_t> at;
  for (const auto& r : h.controller()->requests()) {
    if (r["path"] == "/api/last_seen") at.push_back(r["arrived_ms"]);
  }
  return at;
}

class Upload : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!runningAsRoot()) GTEST_SKIP() << "the daemon runs as root in a private mount namespace";
  }
};

}  // namespace

// A controller being deployed answers 502 to every attempt; the zone comes
// at the next tick without a recheck or a restart.
TEST_F(Upload, AZoneWhoseUploadFailedIsSentAgainOnceTheControllerRecovers) {
  DaemonHarness h(zonesConf({"a.example"}));
  h.start();
  ASSERT_TRUE(h.waitFor([&] { return h.controller()->zones().size() == 1; })) << h.output();

  h.controller()->script("/api/zones/bulk_insert", mock::statusReply(502), 4);
  replaceFile(h.dir().file("named/named.conf"), zonesConf({"a.example", "new.example"}));
  ASSERT_TRUE(h.waitFor([&] { return h.controller()->zones().count("new.example") == 1; })) << h.output();
  EXPECT_TRUE(h.logged("[controller] SendZonesWithOwners: controller http 502 — 1 zone(s) offered again at the next "
                       "tick"))
      << h.output();
  EXPECT_FALSE(h.logged("[heartbeat] controller requested RECHECK — forcing full sync"));
  EXPECT_EQ(stored(h)["new.example"], 1);
  EXPECT_TRUE(h.waitFor([&] {
    const auto status = h.status();
    return status.is_object() && status.value("zones_pending_upload", -1) == 0;
  }));
}

// Two seconds a chunk: ten thousand zones take ten chunks, a few of which
// fit in a tick's share of a ten-second interval.
TEST_F(Upload, ALongFirstUploadGoesOnOverTicksWithHeartbeatsOnTime) {
  const std::vector<std::string> zones = numberedZones("z", 10000);
  DaemonHarness h(zonesConf(zones), {.interval = 10});
  h.controller()->script("/api/zones/bulk_insert", mock::delayedReply(2000ms), 10);
  h.start();
  ASSERT_TRUE(h.waitFor([&] { return h.controller()->zones().size() == zones.size(); }, 60s)) << h.output();

  EXPECT_EQ(h.requestsTo("/api/zones/bulk_insert"), 10u);
  const auto count = stored(h);
  EXPECT_EQ(count.size(), zones.size());
  for (const auto& [zone, times] : count) ASSERT_EQ(times, 1) << zone << " stored again";

  const auto beats = heartbeats(h);
  ASSERT_GE(beats.size(), 3u);
  for (std::size_t i = 1; i < beats.size(); i++) {
    // A beat held up by the whole upload would come ten seconds late.
    EXPECT_LT(beats[i] - beats[i - 1], 13000) << "heartbeat " << i;
  }
  EXPECT_TRUE(h.waitFor([&] {
    const auto status = h.status();
    return status.is_object() && status.value("zones_pending_upload", -1) == 0;
  }));
}
