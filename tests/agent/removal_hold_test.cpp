// The removal hold alone: what it decides and what it says, tick by tick,
// with no controller and no listing.
#include "agent/removal_hold.h"

#include <gtest/gtest.h>

using namespace vodarurer::agent;

namespace {

struct Seen {
  std::size_t known, removed;
  bool complete = true, betweenTicks = false;
};

}  // namespace

TEST(RemovalHold, HoldThresholds) {
  struct Case {
    std::size_t known, removed;
    bool held;
  } cases[] = {{20, 10, false}, {20, 11, true}, {9, 9, false}, {10, 6, true}, {10, 5, false}, {0, 0, false}};
  for (const auto& c : cases) {
    RemovalHold hold;
    EXPECT_EQ(hold.decide(c.known, c.removed, true, false).hold, c.held) << c.known << "/" << c.removed;
    EXPECT_EQ(isMassRemoval(c.known, c.removed), c.held) << c.known << "/" << c.removed;
  }
}

// Each case is a run of passes, one hold for all of them; the decision and
// the line of each.
TEST(RemovalHold, WhatEachPassDecidesAndSays) {
  struct Want {
    bool hold;
    std::string alert;
  };
  struct Case {
    std::string name;
    std::vector<Seen> passes;
    std::vector<Want> want;
  } cases[] = {
      {"a mass removal is honoured at the third tick",
       {{20, 11}, {20, 11}, {20, 11}},
       {{true,
         "[zones][alert] 11 of 20 known zones vanished from local config (tick 1/3) — holding removals in case this "
         "is a transient read failure"},
        {true,
         "[zones][alert] 11 of 20 known zones vanished from local config (tick 2/3) — holding removals in case this "
         "is a transient read failure"},
        {false, "[zones][alert] mass zone disappearance persisted for 3 ticks — honoring removal of 11 zones"}}},
      {"the streak restarts after a tick without one",
       {{20, 15}, {20, 15}, {20, 0}, {20, 15}},
       {{true, "[zones][alert] 15 of 20 known zones vanished from local config (tick 1/3) — holding removals in case "
               "this is a transient read failure"},
        {true, "[zones][alert] 15 of 20 known zones vanished from local config (tick 2/3) — holding removals in case "
               "this is a transient read failure"},
        {false, ""},
        {true, "[zones][alert] 15 of 20 known zones vanished from local config (tick 1/3) — holding removals in case "
               "this is a transient read failure"}}},
      {"an incomplete listing holds, and breaks the streak",
       {{20, 15}, {20, 2, false}, {20, 0, false}, {20, 15}},
       {{true, "[zones][alert] 15 of 20 known zones vanished from local config (tick 1/3) — holding removals in case "
               "this is a transient read failure"},
        {true, "[zones][alert] zone listing incomplete — holding 2 removal(s) until the listing recovers"},
        {true, ""},
        {true, "[zones][alert] 15 of 20 known zones vanished from local config (tick 1/3) — holding removals in case "
               "this is a transient read failure"}}},
      {"a sync between ticks holds a mass removal without counting it",
       {{20, 15}, {20, 15, true, true}, {20, 15}, {20, 3, true, true}},
       {{true, "[zones][alert] 15 of 20 known zones vanished from local config (tick 1/3) — holding removals in case "
               "this is a transient read failure"},
        {true, "[zones][alert] 15 of 20 known zones vanished from local config — holding removals until the next tick"},
        {true, "[zones][alert] 15 of 20 known zones vanished from local config (tick 2/3) — holding removals in case "
               "this is a transient read failure"},
        {false, ""}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RemovalHold hold;
    ASSERT_EQ(c.passes.size(), c.want.size());
    for (std::size_t i = 0; i < c.passes.size(); i++) {
      const Seen& p = c.passes[i];
      const HoldDecision got = hold.decide(p.known, p.removed, p.complete, p.betweenTicks);
      EXPECT_EQ(got.hold, c.want[i].hold) << "pass " << i;
      EXPECT_EQ(got.alert, c.want[i].alert) << "pass " << i;
    }
  }
}
