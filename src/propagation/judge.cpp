/*
 * Moves the states of zones and their pairs as serials and answers come in, with the time passed
 * by the caller. A changed local serial re-judges the pairs from the serials they last gave and
 * marks them as presumed; a slave's next answer confirms or corrects that. isProblem then reads
 * the state and how long it has lasted.
 */
#include "propagation/judge.h"

#include "propagation/serial.h"

namespace vodarurer::propagation {

namespace {

PairState stateOfSerial(std::uint32_t serial, std::uint32_t local) {
  switch (compareSerials(serial, local)) {
    case SerialOrder::equal: return PairState::inSync;
    case SerialOrder::older: return PairState::behind;
    // Half the circle away, no secondary would transfer it either.
    case SerialOrder::newer:
    case SerialOrder::undefined: return PairState::ahead;
  }
  return PairState::ahead;
}

// Since when a slave has lacked the zone as it is now: the upload or the
// change when the zone awaits, else the first time it was seen so.
TimePoint lackingSince(const ZoneRecord& zone, TimePoint now) { return zone.awaiting.value_or(now); }

// Staying in a state keeps its first time, which the grace is measured from.
void enter(PairRecord& pair, PairState state, TimePoint since) {
  if (pair.state == state) return;
  pair.state = state;
  pair.since = since;
}

}  // namespace

bool takeLocalSerial(ZoneRecord& zone, std::span<PairRecord> pairs, std::uint32_t serial, TimePoint now) {
  const bool changed = zone.hasLocal && zone.localSerial != serial;
  if (zone.hasLocal && !changed) return false;
  zone.hasLocal = true;
  zone.localSerial = serial;
  // The first serial learned is no change, so it starts no wait.
  if (!changed) return false;
  zone.awaiting = now;
  zone.awaitingUpload = false;
  for (PairRecord& pair : pairs) {
    if (!pair.hasSerial || pair.state == PairState::missing) continue;
    enter(pair, stateOfSerial(pair.serial, serial), now);
    pair.presumed = true;
  }
  return true;
}

bool takeSlaveAnswer(const ZoneRecord& zone, PairRecord& pair, const SoaAnswer& answer, TimePoint now) {
  if (answer.reply == Reply::serial) {
    pair.serial = answer.serial;
    pair.hasSerial = true;
    if (!zone.hasLocal) return false;
    const PairState state = stateOfSerial(answer.serial, zone.localSerial);
    // Worked out before enter overwrites the old state. Say the local serial goes from 3 to 4: a
    // slave that had answered 3 is presumed behind. If it next answers 4, no time is recorded, as
    // it may have had it before; if it answers 3 first, a later 4 counts as arrived.
    const bool arrived = state == PairState::inSync && pair.state != PairState::inSync && zone.awaiting &&
                         (zone.awaitingUpload || !pair.presumed);
    enter(pair, state, state == PairState::behind ? lackingSince(zone, now) : now);
    pair.presumed = false;
    return arrived;
  }
  if (servesNot(answer.reply)) {
    pair.reason = answer.reply;
    // Keeps takeLocalSerial from judging the zone by a serial the slave no longer serves.
    pair.hasSerial = false;
    pair.presumed = false;
    enter(pair, PairState::missing, lackingSince(zone, now));
  }
  return false;
}

bool isProblem(const PairRecord& pair, TimePoint now, std::chrono::seconds grace) {
  switch (pair.state) {
    case PairState::ahead: return true;
    case PairState::behind:
    case PairState::missing: return now - pair.since >= grace;
    default: return false;
  }
}

}  // namespace vodarurer::propagation
