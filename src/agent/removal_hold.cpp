#include "agent/removal_hold.h"

#include <utility>

#include <fmt/format.h>

namespace vodarurer::agent {

bool isMassRemoval(std::size_t known, std::size_t removed) {
  return known >= kMassRemovalMinKnown && removed * 2 > known;
}

HoldDecision RemovalHold::decide(std::size_t known, std::size_t removed, bool complete, bool betweenTicks) {
  if (!complete) {
    streak_ = 0;
    if (removed == 0) return {.hold = true};
    return {.hold = true,
            .alert = fmt::format(
                "[zones][alert] zone listing incomplete — holding {} removal(s) until the listing recovers", removed)};
  }
  if (!isMassRemoval(known, removed)) {
    streak_ = 0;
    return {};
  }
  if (betweenTicks) {
    return {.hold = true,
            .alert = fmt::format("[zones][alert] {} of {} known zones vanished from local config — holding removals "
                                 "until the next tick",
                                 removed, known)};
  }
  if (++streak_ < kMassRemovalConfirmTicks) {
    return {.hold = true,
            .alert = fmt::format("[zones][alert] {} of {} known zones vanished from local config (tick {}/{}) — holding "
                                 "removals in case this is a transient read failure",
                                 removed, known, streak_, kMassRemovalConfirmTicks)};
  }
  const int persisted = std::exchange(streak_, 0);
  return {.alert = fmt::format(
              "[zones][alert] mass zone disappearance persisted for {} ticks — honoring removal of {} zones", persisted,
              removed)};
}

}  // namespace vodarurer::agent
