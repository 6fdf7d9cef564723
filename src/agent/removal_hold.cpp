/*
 * Decides from each listing which missing zones may be reported, carrying three things between
 * calls: the zones missed before, the mass disappearance being held, and its tick count. Doubtful
 * listings can only shrink the two sets; a quiet, complete one rebuilds the missed zones and then
 * tests for a mass removal.
 */
#include "agent/removal_hold.h"

#include <utility>

#include <fmt/format.h>

namespace vodarurer::agent {

namespace {

// The zones of `missed` still missing; a zone listed again is forgotten.
support::NameSet stillMissing(const support::NameSet& missed, const std::vector<std::string>& removed) {
  support::NameSet kept;
  if (missed.empty()) return kept;
  for (const auto& zone : removed) {
    if (missed.contains(zone)) kept.insert(zone);
  }
  return kept;
}

}  // namespace

bool isMassRemoval(std::size_t known, std::size_t removed) {
  // Exactly half is not enough: of 10 known, 5 removed give 10 > 10, false, and 6 give 12 > 10,
  // true.
  return known >= kMassRemovalMinKnown && removed * 2 > known;
}

HoldDecision RemovalHold::decide(const ListingSeen& seen) {
  const std::size_t removed = seen.removed.size();
  massHeld_ = stillMissing(massHeld_, seen.removed);
  if (!seen.complete) {
    streak_ = 0;
    missedOnce_ = stillMissing(missedOnce_, seen.removed);
    HoldDecision held{.hold = true, .reason = HoldReason::incomplete};
    if (removed > 0) {
      held.alert = fmt::format(
          "[zones][alert] zone listing incomplete — holding {} removal(s) until the listing recovers", removed);
    }
    return held;
  }
  // Unlike an incomplete listing, this leaves streak_ alone: a mass removal being held resumes its
  // count at the next quiet tick.
  if (!seen.quiet) {
    missedOnce_ = stillMissing(missedOnce_, seen.removed);
    HoldDecision held{.hold = true, .reason = HoldReason::unsettled};
    if (removed > 0) {
      held.alert = fmt::format(
          "[zones][alert] the files of the listing were written while or just before it read them — holding {} "
          "removal(s) until they stand still",
          removed);
    }
    return held;
  }
  // A quiet, complete listing: it confirms what the one before missed. What
  // vanishes at once is judged once, when it vanishes: the zones missed
  // before count towards a mass disappearance only while one is held.
  HoldDecision decision;
  support::NameSet counted;
  for (const auto& zone : seen.removed) {
    const bool missedBefore = missedOnce_.contains(zone);
    (missedBefore ? decision.removable : decision.unconfirmed).push_back(zone);
    // With 20 known, 8 missed before and 5 newly missing, only the 5 count: 10 > 20 is false, so
    // the 8 go. Counting all 13 would hold them.
    if (!missedBefore || massHeld_.contains(zone)) counted.insert(zone);
  }
  // Replaced even when the removal is held below, so the zones are already removable once the hold
  // ends; massHeld_ keeps them counting until then.
  missedOnce_ = support::NameSet(seen.removed.begin(), seen.removed.end());
  if (!isMassRemoval(seen.known, counted.size())) {
    streak_ = 0;
    massHeld_.clear();
    return decision;
  }
  massHeld_ = std::move(counted);
  if (seen.betweenTicks) {
    return {.hold = true,
            .reason = HoldReason::massRemoval,
            .alert = fmt::format("[zones][alert] {} of {} known zones vanished from local config — holding removals "
                                 "until the next tick",
                                 removed, seen.known)};
  }
  if (++streak_ < kMassRemovalConfirmTicks) {
    return {.hold = true,
            .reason = HoldReason::massRemoval,
            .alert = fmt::format("[zones][alert] {} of {} known zones vanished from local config (tick {}/{}) — holding "
                                 "removals in case this is a transient read failure",
                                 removed, seen.known, streak_, kMassRemovalConfirmTicks)};
  }
  // With 12 of 20 gone, two ticks hold and the third gets here. Zones first missed on this tick
  // stay in `unconfirmed`.
  const int persisted = std::exchange(streak_, 0);
  massHeld_.clear();
  decision.alert = fmt::format(
      "[zones][alert] mass zone disappearance persisted for {} ticks — honoring removal of {} zones", persisted,
      removed);
  return decision;
}

}  // namespace vodarurer::agent
