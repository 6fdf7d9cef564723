// The metrics file as node exporter's textfile collector and Prometheus's own
// checker read it.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "controller/diagnosis.h"
#include "logging/logging.h"
#include "metrics/exposition.h"
#include "metrics/textfile.h"
#include "promtool.h"
#include "testutil/process.h"
#include "testutil/tempdir.h"

using namespace vodarurer;
using namespace std::chrono_literals;
using testutil::readAll;
using testutil::TempDir;
using testutil::promtoolFindings;

namespace {

// Builds the busy state out of two ticks, one sync between ticks and three controller failures.
// The numbers differ so that a sum can be told from a last value: uploads are 40 + 3 + 1 = 44,
// while the zone gauge has to show the latest 43.
status::Progress busyDaemon() {
  status::Progress p;
  status::TickSummary tick{.backend = "BIND",
                           .localZones = 42,
                           .listingComplete = true,
                           .holdingRemovals = false,
                           .slavesCoverage = dns::CoverageVerdict{},
                           .zonesUploaded = 40,
                           .zonesRemoved = 2,
                           .synced = true,
                           .duration = 1.25s,
                           .finishedAt = std::chrono::system_clock::time_point(1'700'000'000s)};
  p.recordTick(tick);
  // The same summary is changed and recorded again, so fields left alone count twice: zonesRemoved
  // stays 2, which makes the removed total 2 + 2 = 4.
  tick.zonesUploaded = 3;
  tick.synced = false;
  tick.holdingRemovals = true;
  // One gap is enough to make this slave count as not covered, under the reason "zone lists"; no
  // other slave is there to be covered.
  dns::SlaveVerdict slave{.slave = "192.0.2.1"};
  dns::addGap(slave, dns::CoverageReason::zoneLists, true, false, "a.example");
  tick.slavesCoverage = dns::CoverageVerdict{.slaves = {slave}};
  // This tick ends at 1700000060 but did not sync, so the last successful sync has to stay at
  // 1700000000.
  tick.finishedAt += 60s;
  p.recordTick(tick);
  // A sync of a change between ticks: it tells of the zones only.
  p.recordTick({.backend = "BIND",
                .localZones = 43,
                .listingComplete = true,
                .zonesUploaded = 1,
                .synced = true,
                .finishedAt = tick.finishedAt + 10s,
                .betweenTicks = true});
  // Auth is recorded on both sides of a timeout, so the counts per kind must come out as 2 and 1
  // whatever the order.
  p.recordControllerFailure("auth", {});
  p.recordControllerFailure("timeout", {});
  p.recordControllerFailure("auth", {});
  return p;
}

}  // namespace

TEST(MetricsExposition, PromtoolAcceptsEveryStateOfTheDaemon) {
  status::Progress starting;
  status::Progress degraded;
  // A tick that gives nothing but its duration leaves the other fields at their defaults, as one
  // without a backend would.
  degraded.recordTick({.duration = 30ms});
  struct Case {
    const char* name;
    status::Progress progress;
    std::string version;
  } cases[] = {
      {"starting", starting, "2026.01.02.0304"},
      {"no engine", degraded, "2026.01.02.0304"},
      {"busy", busyDaemon(), "2026.01.02.0304"},
      {"odd version text", busyDaemon(), "a \"quoted\\\" \nversion"},
  };
  for (const auto& c : cases) {
    // An empty string means exit code 0 and no output at all, so a mere lint fails the case too.
    // Without promtool on the PATH the shell's own error ends up in the findings and every case
    // fails.
    EXPECT_EQ(promtoolFindings(metrics::render(c.progress, c.version, "abc1234")), "") << c.name;
  }
}

// The sync between ticks moves the zone gauges (43 zones, nothing held) but neither the tick count
// nor the 1.25 s duration, and its upload still adds to the total.
TEST(MetricsExposition, SamplesCarryTheDaemonsState) {
  std::string text = metrics::render(busyDaemon(), "2026.01.02.0304", "abc1234");
  for (const char* sample : {
           "vodarurer_build_info{commit=\"abc1234\",version=\"2026.01.02.0304\"} 1\n",
           "vodarurer_ticks_total 2\n",
           "vodarurer_change_syncs_total 1\n",
           "vodarurer_tick_duration_seconds 1.25\n",
           "vodarurer_local_zones 43\n",
           "vodarurer_listing_complete 1\n",
           "vodarurer_removals_held 0\n",
           "vodarurer_slaves_covered 0\n",
           "vodarurer_slaves_not_covered{reason=\"zone lists\"} 1\n",
           "vodarurer_slaves_not_covered{reason=\"reload pending\"} 0\n",
           "vodarurer_zones_uploaded_total 44\n",
           "vodarurer_zones_removed_total 4\n",
           "vodarurer_controller_errors_total{kind=\"auth\"} 2\n",
           "vodarurer_controller_errors_total{kind=\"timeout\"} 1\n",
           // The first tick's: the one after it did not sync, and a sync between
           // ticks asks the controller nothing to tell it is there.
           "vodarurer_last_successful_sync_timestamp_seconds 1700000000\n",
       }) {
    // Each sample ends in a newline, so the whole value has to match: "44\n" is not found in a
    // line that ends in 440.
    EXPECT_NE(text.find(sample), std::string::npos) << sample << "\nin\n" << text;
  }

  // A gauge not known yet is left out, not reported as 0.
  std::string starting = metrics::render({}, "v", "c");
  // The bare name is searched for, so a HELP or TYPE line without a sample would fail here as
  // well.
  for (const char* family : {"vodarurer_local_zones", "vodarurer_listing_complete", "vodarurer_removals_held",
                             "vodarurer_slaves_covered", "vodarurer_slaves_not_covered",
                             "vodarurer_tick_duration_seconds"}) {
    EXPECT_EQ(starting.find(family), std::string::npos) << family;
  }
  // Unlike the gauges above, this one is present from the start, with 0 standing for no sync so
  // far.
  EXPECT_NE(starting.find("vodarurer_last_successful_sync_timestamp_seconds 0\n"), std::string::npos);
  // Counters start at 0, every kind of controller failure among them, so
  // that a rule on their increase sees the first one.
  for (const char* sample : {"vodarurer_ticks_total 0\n", "vodarurer_change_syncs_total 0\n",
                             "vodarurer_zones_uploaded_total 0\n", "vodarurer_zones_removed_total 0\n"}) {
    EXPECT_NE(starting.find(sample), std::string::npos) << sample;
  }
  // The kinds come from the controller code itself, so one added there is checked here without a
  // change to this test.
  for (const auto& kind : controller::shortDiagnosisKinds()) {
    const std::string sample = "vodarurer_controller_errors_total{kind=\"" + kind + "\"} 0\n";
    EXPECT_NE(starting.find(sample), std::string::npos) << sample;
    // In the busy state too, a kind that never failed stays at 0; auth and timeout are left out
    // because they stand at 2 and 1 there.
    if (kind != "auth" && kind != "timeout") EXPECT_NE(text.find(sample), std::string::npos) << sample;
  }
}

TEST(MetricsTextfile, ReplacedWholeAndNeverThroughALink) {
  TempDir dir;
  const std::string path = dir.file("vodarurer.prom");
  metrics::TextfileWriter writer(path);
  logging::Capture log;
  // The second write must leave only its own text, neither appended to the first nor mixed with
  // it.
  writer.write("first\n");
  writer.write("second\n");
  EXPECT_EQ(readAll(path), "second\n");
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  // The file is readable by everyone, so a collector that runs as another user can open it.
  EXPECT_EQ(st.st_mode & 0777, 0644u);
  EXPECT_TRUE(log.lines().empty());

  ::unlink(path.c_str());
  const std::string target = dir.write("target", "untouched\n");
  ASSERT_EQ(::symlink(target.c_str(), path.c_str()), 0);
  // Two writes fail in a row for the same cause, and only the first may log: a daemon writing at
  // every tick would otherwise repeat the line without end.
  writer.write("third\n");
  writer.write("fourth\n");
  EXPECT_EQ(readAll(target), "untouched\n");
  ASSERT_EQ(log.lines().size(), 1u) << log.text();
  EXPECT_TRUE(log.lines()[0].starts_with("[metrics] cannot write " + path + ": ")) << log.text();

  ::unlink(path.c_str());
  // With the link gone the same writer recovers by itself, and says so once because it had
  // reported a failure before.
  writer.write("fifth\n");
  EXPECT_EQ(readAll(path), "fifth\n");
  EXPECT_EQ(log.lines().back(), "[metrics] writing " + path + " again");
}

TEST(MetricsTextfile, AFolderThatAppearsLaterIsUsed) {
  TempDir dir;
  const std::string folder = dir.file("node-exporter"), path = folder + "/vodarurer.prom";
  metrics::TextfileWriter writer(path);
  logging::Capture log;
  writer.write("first\n");
  writer.write("second\n");
  // A missing folder has its own message, logged once for the two writes, and it names the folder
  // rather than the file.
  EXPECT_EQ(log.lines(), std::vector<std::string>{"[metrics] " + folder +
                                                  " does not exist: the metrics are written there once it does"});
  ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
  writer.write("third\n");
  EXPECT_EQ(readAll(path), "third\n");
  // Still the one line from before: the first write that succeeds after a missing folder is not
  // announced.
  EXPECT_EQ(log.lines().size(), 1u) << log.text();
}
