// The removal hold alone: what it decides and what it says, tick by tick,
// with no controller and no listing.
#include "agent/removal_hold.h"

#include <gtest/gtest.h>

using namespace vodarurer::agent;

namespace {

// One pass as the hold sees it: counts stand in for the zone lists. Rows fill it by position, so
// {20, 2, false} is an incomplete listing and {20, 15, true, true} a complete one from a sync
// between ticks; a row with two numbers is an ordinary quiet, complete tick.
struct Seen {
  std::size_t known, removed;
  bool complete = true, betweenTicks = false, quiet = true;
};

// z0 … z<n-1>
std::vector<std::string> zones(std::size_t n) {
  std::vector<std::string> out;
  // Names depend only on the index, so a shorter list is the start of a longer one: a pass with 11
  // removed and a later one with 15 have z0 to z10 in common.
  for (std::size_t i = 0; i < n; i++) out.push_back("z" + std::to_string(i));
  return out;
}

HoldDecision decide(RemovalHold& hold, const Seen& p) {
  const std::vector<std::string> removed = zones(p.removed);
  return hold.decide(
      {.known = p.known, .removed = removed, .complete = p.complete, .quiet = p.quiet, .betweenTicks = p.betweenTicks});
}

}  // namespace

// Exactly half is let through and one more is held: 10 of 20 against 11 of 20. The share alone
// does not decide, since 9 of 9 passes while 6 of 10 is held: below ten known zones even losing
// them all is no mass removal.
TEST(RemovalHold, HoldThresholds) {
  struct Case {
    std::size_t known, removed;
    bool held;
  } cases[] = {{20, 10, false}, {20, 11, true}, {9, 9, false}, {10, 6, true}, {10, 5, false}, {0, 0, false}};
  for (const auto& c : cases) {
    // A new hold for each case makes every row a first pass; a shared one would carry the streak
    // of one mass removal into the next row.
    RemovalHold hold;
    EXPECT_EQ(decide(hold, {c.known, c.removed}).hold, c.held) << c.known << "/" << c.removed;
    // The rule on bare counts has to agree with what a fresh hold decides for a quiet, complete
    // listing.
    EXPECT_EQ(isMassRemoval(c.known, c.removed), c.held) << c.known << "/" << c.removed;
  }
}

// Each case is a run of passes, one hold for all of them; the decision and
// the line of each.
TEST(RemovalHold, WhatEachPassDecidesAndSays) {
  // The alert is compared as a whole, tick count included; an empty one means the pass must say
  // nothing, even where it holds.
  struct Want {
    bool hold;
    std::string alert;
  };
  // In the last case the pass between ticks names no tick number, and the tick after it says 2/3:
  // it neither advanced the streak nor ended it. Its final pass, 3 of 20, is no mass removal and
  // so is not held between ticks either. An incomplete listing differs: it holds even with nothing
  // removed, and the next mass removal starts again at 1/3.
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
    // Passes and wants are matched by index, so a row with too few wants has to stop here, before
    // the loop reads past the end.
    ASSERT_EQ(c.passes.size(), c.want.size());
    for (std::size_t i = 0; i < c.passes.size(); i++) {
      const Seen& p = c.passes[i];
      const HoldDecision got = decide(hold, p);
      EXPECT_EQ(got.hold, c.want[i].hold) << "pass " << i;
      EXPECT_EQ(got.alert, c.want[i].alert) << "pass " << i;
    }
  }
}

// A zone is reported only when a second quiet, complete listing misses it
// too; a listing whose files were being written says nothing of what it
// misses, and one that lists the zone again makes it start over.
TEST(RemovalHold, AZoneGoneIsReportedWhenASecondQuietCompleteListingMissesIt) {
  using Zones = std::vector<std::string>;
  // Input and expectation share one row, and whatever a row leaves out is expected to be false or
  // empty. Designated initializers must keep the order of these fields.
  struct Pass {
    Zones removed;
    bool quiet = true, complete = true;
    // What it decides:
    bool hold = false;
    // A zone missed for the first time is unconfirmed, and removable once a second good listing
    // misses it. A pass that holds is expected to give neither list.
    Zones removable{}, unconfirmed{};
    std::string alert{};
  };
  // A bad listing in between does not undo a first miss: "a" missed by a quiet listing, then by
  // one being written, is removable at the next quiet one. Leaving "a" out of removed does undo
  // it, even when that listing is itself held.
  struct Case {
    std::string name;
    std::vector<Pass> passes;
  } cases[] = {
      {"confirmed by the next listing",
       {{.removed = {"a"}, .unconfirmed = {"a"}}, {.removed = {"a"}, .removable = {"a"}}}},
      {"back in between: starts over",
       {{.removed = {"a"}, .unconfirmed = {"a"}},
        {{}},
        {.removed = {"a"}, .unconfirmed = {"a"}},
        {.removed = {"a"}, .removable = {"a"}}}},
      {"a zone gone later waits for its own second listing",
       {{.removed = {"a"}, .unconfirmed = {"a"}}, {.removed = {"a", "b"}, .removable = {"a"}, .unconfirmed = {"b"}}}},
      {"a listing whose files were being written holds everything, and confirms nothing",
       {{.removed = {"a"},
         .quiet = false,
         .hold = true,
         .alert = "[zones][alert] the files of the listing were written while or just before it read them — holding 1 "
                  "removal(s) until they stand still"},
        {.removed = {"a"}, .unconfirmed = {"a"}},
        {.removed = {"a"},
         .quiet = false,
         .hold = true,
         .alert = "[zones][alert] the files of the listing were written while or just before it read them — holding 1 "
                  "removal(s) until they stand still"},
        {.removed = {"a"}, .removable = {"a"}}}},
      {"listed again by a listing being written: forgotten",
       {{.removed = {"a"}, .unconfirmed = {"a"}},
        {.removed = {}, .quiet = false, .hold = true},
        {.removed = {"a"}, .unconfirmed = {"a"}}}},
      {"an incomplete listing confirms nothing",
       {{.removed = {"a"}, .unconfirmed = {"a"}},
        {.removed = {"a"},
         .complete = false,
         .hold = true,
         .alert = "[zones][alert] zone listing incomplete — holding 1 removal(s) until the listing recovers"},
        {.removed = {"a"}, .removable = {"a"}}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RemovalHold hold;
    for (std::size_t i = 0; i < c.passes.size(); i++) {
      const Pass& p = c.passes[i];
      // At most 2 of 5 known zones go, too few for a mass removal, so a hold here can only come
      // from the complete and quiet flags.
      const HoldDecision got =
          hold.decide({.known = 5, .removed = p.removed, .complete = p.complete, .quiet = p.quiet});
      EXPECT_EQ(got.hold, p.hold) << "pass " << i;
      EXPECT_EQ(got.removable, p.removable) << "pass " << i;
      EXPECT_EQ(got.unconfirmed, p.unconfirmed) << "pass " << i;
      EXPECT_EQ(got.alert, p.alert) << "pass " << i;
    }
  }
}
