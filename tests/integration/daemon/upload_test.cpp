// The daemon offers every zone until the controller has taken it: a failed
// upload is offered again, a long one goes on over several ticks.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <regex>
#include <set>

#include "testutil/daemon_harness.h"
#include "testutil/notify_socket.h"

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
// fit in a tick's share of a ten-second interval. While it goes on, the
// status file and the service manager's status say how far it got, and the
// log says it every ten seconds or so.
TEST_F(Upload, ALongFirstUploadGoesOnOverTicksWithHeartbeatsOnTime) {
  TempDir sockets;
  NotifySocket manager(sockets.file("notify"));
  const std::vector<std::string> zones = numberedZones("z", 10000);
  DaemonHarness h(zonesConf(zones), {.interval = 10, .env = {"NOTIFY_SOCKET=" + manager.path()}});
  h.controller()->script("/api/zones/bulk_insert", mock::delayedReply(2000ms), 10);
  h.start();
  std::set<std::string> activities, statusLines;
  ASSERT_TRUE(h.waitFor(
      [&] {
        const auto status = h.status();
        if (status.is_object() && status.contains("activity")) activities.insert(status["activity"]);
        while (auto m = manager.receive(10ms)) {
          if (m->find("uploading") != std::string::npos) statusLines.insert(*m);
        }
        return h.controller()->zones().size() == zones.size();
      },
      60s))
      << h.output();
  EXPECT_TRUE(activities.contains("uploading 4000 of 10000 zones")) << testing::PrintToString(activities);
  static const std::regex activity(R"(uploading \d000 of 10000 zones)");
  for (const auto& a : activities) EXPECT_TRUE(std::regex_match(a, activity)) << a;
  EXPECT_TRUE(std::any_of(statusLines.begin(), statusLines.end(), [](const std::string& m) {
    return m.find(", uploading 4000 of 10000 zones, ") != std::string::npos;
  })) << testing::PrintToString(statusLines);
  // The controller holds the last chunk before its slow answer reaches the
  // daemon, which then says the upload finished.
  ASSERT_TRUE(h.waitFor([&] { return h.loggedStartingWith("[zones] upload finished: "); })) << h.output();
  std::vector<std::string> progress;
  for (const auto& line : h.logLines()) {
    if (line.starts_with("[zones] upload progress: ") || line.starts_with("[zones] upload finished: ")) {
      progress.push_back(line);
    }
  }
  ASSERT_GE(progress.size(), 2u) << h.output();
  static const std::regex going(R"(\[zones\] upload progress: \d+ of 10000 zones \(\d+%\), \d+ zones/s)");
  static const std::regex finished(R"(\[zones\] upload finished: 10000 zones in \S+, \d+ zones/s)");
  for (std::size_t i = 0; i + 1 < progress.size(); i++) EXPECT_TRUE(std::regex_match(progress[i], going)) << progress[i];
  EXPECT_TRUE(std::regex_match(progress.back(), finished)) << progress.back();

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
