/*
 * Checks when a machine sends its beats: the offset derived from machine id, controller name and
 * interval, the first beat that follows from it, and the id itself, read from files held in
 * memory.
 */
#include "agent/beat_schedule.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <array>
#include <set>

#include "testutil/memory_files.h"

using namespace vodarurer;
using namespace std::chrono_literals;

namespace {

TEST(BeatSchedule, AMachineKeepsItsPlaceAndAFleetSpreadsOverTheInterval) {
  for (auto interval : {1s, 10s, 60s, 86400s}) {
    SCOPED_TRACE(interval.count());
    constexpr int kMachines = 2000, kBuckets = 10;
    std::array<int, kBuckets> buckets{};
    for (int m = 0; m < kMachines; m++) {
      const std::string id = fmt::format("{:032x}", 0x5eed0000u + unsigned(m));
      const auto offset = agent::beatOffset(id, "controller.example.net", interval);
      ASSERT_EQ(offset, agent::beatOffset(id, "controller.example.net", interval)) << "the same at every start";
      ASSERT_GE(offset, 0ms);
      ASSERT_LT(offset, interval);
      buckets[std::size_t(offset * kBuckets / interval)]++;
    }
    // 2000 machines over 10 buckets make 200 each; a count must lie strictly between 140 and 260.
    for (int count : buckets) {
      EXPECT_GT(count, kMachines / kBuckets * 7 / 10);
      EXPECT_LT(count, kMachines / kBuckets * 13 / 10);
    }
  }
  // Another controller is another schedule.
  EXPECT_NE(agent::beatOffset("id", "a.example.net", 3600s), agent::beatOffset("id", "b.example.net", 3600s));
  // Both pairs join to "abc", so the two names have to be kept apart when they are combined, not
  // simply appended.
  EXPECT_NE(agent::beatOffset("ab", "c", 3600s), agent::beatOffset("a", "bc", 3600s));
}

TEST(BeatSchedule, TheFirstBeatIsNeverLaterThanAWholeInterval) {
  const support::Clock::TimePoint start{1000s};
  // An offset of zero means a whole interval after the start, not at once.
  EXPECT_EQ(agent::firstBeat(start, 0ms, 60s), start + 60s);
  EXPECT_EQ(agent::firstBeat(start, 1ms, 60s), start + 1ms);
  EXPECT_EQ(agent::firstBeat(start, 59999ms, 60s), start + 59999ms);
}

TEST(BeatSchedule, TheMachineIsKnownByItsMachineId) {
  testutil::MemoryFiles files;
  // With no /etc/machine-id the D-Bus copy stands in, and does so again below when that file holds
  // only white space.
  files.files["/var/lib/dbus/machine-id"] = "dbus-copy\n";
  EXPECT_EQ(agent::machineIdentity(files), "dbus-copy");
  files.files["/etc/machine-id"] = "  0123456789abcdef0123456789abcdef\n";
  EXPECT_EQ(agent::machineIdentity(files), "0123456789abcdef0123456789abcdef");
  files.files["/etc/machine-id"] = "\n";  // not yet initialised, as in a fresh image
  EXPECT_EQ(agent::machineIdentity(files), "dbus-copy");
}

}  // namespace
