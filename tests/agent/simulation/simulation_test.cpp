// The zone sync under seeded schedules of local changes, torn reads of
// named.conf and controller faults; simulation.h states what must hold.
#include <gtest/gtest.h>

#include <fstream>
#include <map>

#include "simulation.h"

using namespace vodarurer::agent::simulation;

namespace {

// A failing schedule, made as small as it still fails, ready to paste into
// the regression table.
std::string report(unsigned seed, const Outcome& outcome, const Schedule& schedule) {
  return "seed " + std::to_string(seed) + ": " + outcome.violations.front() + "\n  shrunk: " +
         format(shrink(schedule));
}

}  // namespace

// Schedules that once broke the sync, one per line.
TEST(SyncSimulation, RegressionSchedulesRunClean) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"an upload that failed is offered again", "local:z1 t0:fault:upload#0:5xx"},
      {"an answer lost after the controller stored a chunk", "local:z1 local:z2 t0:fault:upload#0:answer-lost"},
      {"a long upload goes on over ticks",
       "local:z0 local:z1 local:z2 local:z3 local:z4 local:z5 local:z6 local:z7 local:z8 local:z9 local:z10 local:z11 "
       "local:z12 local:z13 local:z14 local:z15 t0:fault:upload#0:slow:50 t0:fault:upload#1:slow:50 "
       "t0:fault:upload#2:slow:50"},
      {"one read without the configured view", "local:z1 local:z2 t1:listing:view-missing t2:listing:empty"},
      {"an include missing for a tick", "local:z1 local:z2 local:z3 t1:listing:include-missing t1:remove:z3"},
      {"a zone from before stays", "local:z1 stored:f0 t0:fault:removal#0:refused t1:remove:z1"},
      {"another view's zones are not offered after a torn read", "local:z1 t1:listing:view-missing"},
      {"a removal that failed is asked for again",
       "local:z10 local:z12 local:z13 local:z15 local:z16 local:z17 local:z22 local:z25 stored:z28 t1:add:z26 "
       "t3:add:z28 t3:fault:upload#0:401 t4:fault:upload#0:5xx t5:remove:z26 t5:remove:z22 t5:remove:z28 "
       "t5:remove:z15 t5:remove:z12 t5:remove:z17 t7:fault:removal#0:timed-out"},
      {"a pending zone held as removed that comes back",
       "local:z11 local:z13 local:z14 t5:add:z12 t7:add:z15 t7:add:z6 t7:add:z7 t7:add:z25 t7:add:z9 "
       "t7:listing:view-missing t8:add:z1 t8:listing:include-missing t9:fault:upload#0:refused t10:remove:z11 "
       "t10:remove:z1 t10:remove:z13 t10:remove:z25 t10:remove:z7 t10:remove:z15 t11:listing:empty "
       "t14:listing:torn t15:listing:include-missing t18:listing:torn t21:add:z15"},
      {"a panel rewriting the include in place, line by line, ending as it began",
       "local:z1 local:z2 local:z3 local:z4 local:z5 local:z6 local:z7 local:z8 t0:rewrite:3 t1:rewrite:4"},
      {"a panel rewrite that leaves a zone out, and one soon after a removal",
       "local:z1 local:z2 local:z3 local:z4 local:z5 local:z6 t1:rewrite:3:z2 t3:remove:z5 t3:rewrite:2"},
  };
  for (const auto& [name, text] : cases) {
    auto schedule = parse(text);
    ASSERT_TRUE(schedule) << schedule.error().message();
    EXPECT_EQ(format(*schedule), text) << name;
    const Outcome outcome = run(*schedule);
    EXPECT_TRUE(outcome.clean()) << name << ": " << outcome.violations.front();
  }
}

TEST(SyncSimulation, TwoThousandSchedulesRunClean) {
  for (unsigned seed = 1; seed <= 2000; seed++) {
    const Schedule schedule = generate(seed);
    const Outcome outcome = run(schedule);
    ASSERT_TRUE(outcome.clean()) << report(seed, outcome, schedule);
  }
}

// The decisions of the sync over the first 2000 seeds, as recorded in
// decisions.txt: a change to how the sync keeps its zones must not change
// what it decides. A change meant to decide otherwise records them anew
// (sync_simulator --decisions 2000 > tests/agent/simulation/decisions.txt)
// and says why in its commit.
TEST(SyncSimulation, DecisionsAreTheRecordedOnes) {
  std::ifstream record(VODARURER_SOURCE_DIR "/tests/agent/simulation/decisions.txt");
  ASSERT_TRUE(record) << "decisions.txt is missing";
  std::map<unsigned, std::string> recorded;
  unsigned seed = 0;
  for (std::string digest; record >> seed >> digest;) recorded[seed] = digest;
  ASSERT_EQ(recorded.size(), 2000u);
  for (const auto& [seed, digest] : recorded) {
    const Schedule schedule = generate(seed);
    const Outcome outcome = run(schedule);
    ASSERT_EQ(vodarurer::agent::simulation::digest(outcome.decisions), digest)
        << "seed " << seed << " decides otherwise than recorded; its decisions now:\n"
        << outcome.decisions;
  }
}

TEST(SyncSimulation, AScheduleReadsBackAsItWasWritten) {
  for (unsigned seed = 1; seed <= 50; seed++) {
    const Schedule schedule = generate(seed);
    auto read = parse(format(schedule));
    ASSERT_TRUE(read) << read.error().message();
    EXPECT_EQ(*read, schedule) << format(schedule);
  }
  EXPECT_FALSE(parse("t1:fault:upload#0:slow"));
  EXPECT_FALSE(parse("t1:listing:sideways"));
}
