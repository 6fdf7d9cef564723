// What the status file, `vodarurer status` and its --check say of the
// propagation check.
#include <gtest/gtest.h>

#include "propagation/report.h"
#include "propagation/status_member.h"
#include "status/rfc3339.h"

using namespace vodarurer;
using namespace std::chrono_literals;
using namespace vodarurer::propagation;
using nlohmann::json;

namespace {

// A fixed clock, 2026-01-02 03:04:05 UTC, so that the ages in the expected lines come out exact.
const WallTime kNow = WallTime(1'767'323'045s);

// Three zones at two slaves make six pairs. The figures have to agree with one another, since the
// tests below compare them as text.
Summary troubled() {
  Summary s;
  s.checkedAt = kNow - 10s;
  s.zones = 3;
  // In order: unchecked, in sync, behind, ahead, missing, unreachable. These are the sums of the
  // two slaves' own counts: 2 + 1 in sync, 1 + 0 missing, 0 + 2 unreachable.
  s.pairs = {0, 3, 0, 0, 1, 2};
  s.slaves = {{.slave = "192.0.2.1", .zones = {0, 2, 0, 0, 1, 0}},
              {.slave = "192.0.2.3",
               .reachable = false,
               .unreachableSince = kNow - 120s,
               .why = "timed out",
               .zones = {0, 1, 0, 0, 0, 2}}};
  // Two problem zones, but one entry in the list below: the count is not taken from the list's
  // length.
  s.problemZones = 2;
  s.worstLag = 360s;
  s.problems = {{.zone = "a.example",
                 .slave = "192.0.2.1",
                 .state = PairState::missing,
                 .since = kNow - 360s,
                 .localSerial = 7,
                 .reason = "REFUSED"}};
  s.latest = {{.zone = "b.example", .slave = "192.0.2.1", .seconds = 2.5, .at = kNow - 60s}};
  s.localSource = "127.0.0.1:53";
  return s;
}

}  // namespace

TEST(PropagationStatus, TheStatusFileMemberReadsBackAsWritten) {
  const Summary s = troubled();
  const json member = statusMember(s);
  EXPECT_EQ(member["pairs"],
            (json{{"unchecked", 0}, {"in_sync", 3}, {"behind", 0}, {"ahead", 0}, {"missing", 1}, {"unreachable", 2}}));
  EXPECT_EQ(member["problems"][0]["reason"], "REFUSED");
  // The problem has no serial from the slave, so the key is left out rather than written as 0 or
  // null.
  EXPECT_FALSE(member["problems"][0].contains("serial"));
  // Through its text, as the file holds it.
  auto back = readStatusMember(json::parse(member.dump(2)));
  ASSERT_TRUE(back) << back.error().message();
  // A field lost on writing would be absent from both sides here. The line built from the original
  // Summary, compared next, shows such a loss for whatever it prints.
  EXPECT_EQ(statusMember(*back), member);
  EXPECT_EQ(statusLine(*back, kNow), statusLine(s, kNow));
}

TEST(PropagationStatus, AMemberOfTheWrongKindIsAnError) {
  const json good = statusMember(troubled());
  struct Case {
    std::function<void(json&)> damage;
    std::string error;
  };
  // The error gives the path without an array index, and a bad count is blamed on "pairs" as a
  // whole. 4294967296 is 2^32, one more than a 32-bit serial can hold.
  const Case cases[] = {
      {[](json& j) { j = json::array(); }, "status file has no valid \"propagation\""},
      {[](json& j) { j["zones"] = "3"; }, "status file has no valid \"propagation.zones\""},
      {[](json& j) { j["checked_at"] = "yesterday"; }, "status file has no valid \"propagation.checked_at\""},
      {[](json& j) { j["pairs"]["behind"] = -1; }, "status file has no valid \"propagation.pairs\""},
      {[](json& j) { j["slaves"][1]["reachable"] = "no"; },
       "status file has no valid \"propagation.slaves.reachable\""},
      {[](json& j) { j["problems"][0]["state"] = "sad"; }, "status file has no valid \"propagation.problems.state\""},
      {[](json& j) { j["problems"][0]["local_serial"] = 4294967296; },
       "status file has no valid \"propagation.problems.local_serial\""},
      {[](json& j) { j["latest"] = json::array({1}); }, "status file has no valid \"propagation.latest\""},
  };
  for (const auto& c : cases) {
    json damaged = good;
    c.damage(damaged);
    auto read = readStatusMember(damaged);
    ASSERT_FALSE(read) << c.error;
    EXPECT_EQ(read.error().message(), c.error);
  }
}

TEST(PropagationStatus, TheLineOfVodarurerStatus) {
  // Without checkedAt the check counts as not yet run.
  EXPECT_EQ(statusLine({}, kNow), "propagation: not checked yet");
  Summary calm;
  calm.checkedAt = kNow;
  calm.zones = 1;
  calm.slaves = {{.slave = "192.0.2.1", .zones = {0, 1, 0, 0, 0, 0}}};
  calm.pairs = {0, 1, 0, 0, 0, 0};
  EXPECT_EQ(statusLine(calm, kNow), "propagation: 1 zone at 1 slave: 1 in sync");
  // Counts of zero are dropped from the line. Ages run up to kNow: 360 s reads 6m0s, 120 s reads
  // 2m0s.
  EXPECT_EQ(statusLine(troubled(), kNow),
            "propagation: 3 zones at 2 slaves: 3 in sync, 1 missing, 2 unreachable; 2 problem zones, worst lag 6m0s: "
            "a.example missing (REFUSED) at 192.0.2.1 for 6m0s; slave 192.0.2.3 unreachable (timed out) for 2m0s");
}

TEST(PropagationStatus, TheCheckWarnsFromItsThreshold) {
  struct Case {
    std::int64_t warnAt;
    bool warning;
    std::string perf;
  };
  // Two problem zones warn at a threshold of 1 or 2, as reaching it is enough, but not at 3. A
  // threshold of 0 turns the warning off and leaves its field empty, while the figures still
  // appear.
  const Case cases[] = {
      {1, true, " problem_zones=2;1;;0 worst_lag=360s;;;0"},
      {2, true, " problem_zones=2;2;;0 worst_lag=360s;;;0"},
      {3, false, " problem_zones=2;3;;0 worst_lag=360s;;;0"},
      {0, false, " problem_zones=2;;;0 worst_lag=360s;;;0"},
  };
  for (const auto& c : cases) {
    const PropagationCheck check = checkPropagation(troubled(), c.warnAt);
    EXPECT_EQ(check.warning, c.warning) << c.warnAt;
    EXPECT_EQ(check.problem, c.warning ? "2 zones not served current by every slave" : "") << c.warnAt;
    EXPECT_EQ(check.perfData, c.perf) << c.warnAt;
  }
  EXPECT_FALSE(checkPropagation({}, 1).warning);
  EXPECT_EQ(checkPropagation({}, 1).perfData, "");
}
