#pragma once

#include <chrono>
#include <cstddef>
#include <vector>

#include "propagation/zone_table.h"

// Which zones a round asks the slaves about. A zone just uploaded or changed
// is asked every round until every slave serves it current, for the first
// hour (then as a zone with a problem); one not in sync somewhere is asked
// again after a few minutes; the rest go round in a rotation whose turn
// grows with the number of zones, so that a round asks about a bounded
// number of them and every zone still comes round within a day.
namespace vodarurer::propagation {

// Zones a round asks about in the rotation, on average: with 100k zones and
// a tick a minute, a turn takes 6.5 hours.
inline constexpr std::size_t kRotationZonesPerRound = 256;
// The longest turn, whatever the number of zones: well within a day, so
// that rounds lost to a slow network or a stopped daemon are made up.
inline constexpr std::chrono::hours kLongestTurn{12};
inline constexpr std::chrono::minutes kRecheck{10};
inline constexpr std::chrono::hours kPriorityWindow{1};

struct Cadence {
  std::chrono::seconds turn;     // a zone in sync everywhere is asked again after this
  std::chrono::seconds recheck;  // a zone not in sync somewhere
};

// For this many zones and rounds this far apart: the turn is one round for
// a few zones, kRotationZonesPerRound zones a round for many, and at most
// kLongestTurn.
Cadence cadenceFor(std::size_t zones, std::chrono::seconds interval);

// Whether the zone is asked first: uploaded or changed within the window
// and not yet served current everywhere.
bool hasPriority(const ZoneRecord& zone, TimePoint now);

// At most `room` zones: those with priority first, the one asked longest
// ago first, up to half the room while zones in the rotation are due; then
// those due, the earliest due first; then more with priority.
std::vector<std::size_t> pickZones(const ZoneTable& table, TimePoint now, std::size_t room);

// When the zone is asked next, after its slaves were asked now. After the
// first time, a zone in sync everywhere is asked again within a turn at a
// place of its own (from its position), so that the zones a start-up asks
// in a few rounds do not come due again all in the same few rounds.
void scheduleNext(ZoneRecord& zone, std::size_t position, bool inSyncEverywhere, TimePoint now,
                  const Cadence& cadence);

}  // namespace vodarurer::propagation
