/*
 * Chooses the zones each round asks about and when a zone is due again. cadenceFor sets the two
 * intervals, pickZones fills a round from the zone table, and scheduleNext then moves each asked
 * zone's nextDue, which is what the next pick sorts by.
 */
#include "propagation/schedule.h"

#include <algorithm>

namespace vodarurer::propagation {

namespace {

// The `count` zones due earliest, in that order; ties by position.
void takeEarliest(std::vector<std::size_t>& zones, std::size_t count, const ZoneTable& table) {
  auto earlier = [&](std::size_t a, std::size_t b) {
    const TimePoint da = table.record(a).nextDue, db = table.record(b).nextDue;
    return da != db ? da < db : a < b;
  };
  if (zones.size() > count) {
    // Partitions first, so that only the zones kept are sorted, not the whole table.
    std::nth_element(zones.begin(), zones.begin() + std::ptrdiff_t(count), zones.end(), earlier);
    zones.resize(count);
  }
  std::sort(zones.begin(), zones.end(), earlier);
}

}  // namespace

Cadence cadenceFor(std::size_t zones, std::chrono::seconds interval) {
  const std::chrono::seconds round = std::max(interval, std::chrono::seconds(1));
  // Rounds up to whole rounds: 100000 zones make 391 rounds, at 60 s each 23460 s. No zones make
  // 0, which the clamp raises to one round.
  auto turn = round * std::int64_t((zones + kRotationZonesPerRound - 1) / kRotationZonesPerRound);
  turn = std::clamp<std::chrono::seconds>(turn, round, kLongestTurn);
  return {turn, std::clamp<std::chrono::seconds>(kRecheck, round, turn)};
}

bool hasPriority(const ZoneRecord& zone, TimePoint now) {
  return zone.awaiting && now - *zone.awaiting < kPriorityWindow;
}

std::vector<std::size_t> pickZones(const ZoneTable& table, TimePoint now, std::size_t room) {
  std::vector<std::size_t> first, due;
  for (std::size_t z = 0; z < table.zoneCount(); z++) {
    const ZoneRecord& zone = table.record(z);
    // A zone with priority is taken whatever its nextDue says.
    if (hasPriority(zone, now)) {
      first.push_back(z);
    } else if (zone.nextDue <= now) {
      due.push_back(z);
    }
  }
  // With room 10, 8 priority zones and 3 due, the share is 5; the 3 due follow, and the loop below
  // adds 2 more priority zones to reach 10.
  const std::size_t firstShare = due.empty() ? room : std::min(first.size(), (room + 1) / 2);
  takeEarliest(first, std::min(first.size(), room), table);
  takeEarliest(due, std::min(due.size(), room - std::min(firstShare, first.size())), table);
  std::vector<std::size_t> picked(first.begin(), first.begin() + std::ptrdiff_t(std::min(firstShare, first.size())));
  picked.insert(picked.end(), due.begin(), due.end());
  for (std::size_t i = std::min(firstShare, first.size()); i < first.size() && picked.size() < room; i++) {
    picked.push_back(first[i]);
  }
  return picked;
}

void scheduleNext(ZoneRecord& zone, std::size_t position, bool inSyncEverywhere, TimePoint now,
                  const Cadence& cadence) {
  // A nextDue still at its default value marks a zone not scheduled before.
  const bool first = zone.nextDue == TimePoint{};
  if (!inSyncEverywhere) {
    zone.nextDue = now + cadence.recheck;
  } else if (first) {
    // A fraction in (0, 1] scattered over the positions.
    constexpr std::uint32_t kSteps = 4096;
    // The multiplication scatters neighbouring positions: position 0 gives step 1, position 1 step
    // 2482, about 0.61 of a turn.
    const auto step = std::uint32_t(position * 2654435761u) % kSteps + 1;
    zone.nextDue = now + cadence.turn * step / kSteps;
  } else {
    zone.nextDue = now + cadence.turn;
  }
}

}  // namespace vodarurer::propagation
