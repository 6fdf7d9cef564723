#pragma once

#include <chrono>
#include <span>

#include "propagation/soa_answer.h"
#include "propagation/zone_table.h"

// How what the servers answered moves a zone's states: the local serial
// first, then each slave's answer against it.
namespace vodarurer::propagation {

// The local server's serial for the zone. A serial other than the one seen
// before is a change: every slave lacks it until it shows otherwise, and
// the zone awaits them from now. True for a change.
bool takeLocalSerial(ZoneRecord& zone, std::span<PairRecord> pairs, std::uint32_t serial, TimePoint now);

// A slave's answer. A serial is judged against the local one (and kept for
// when that changes); an answer that the slave does not serve the zone
// makes it missing; no answer changes nothing here (the slave's own state
// says it). True when the pair came in sync while the zone awaited it and
// the time it took is known: from an upload, or from a change the slave
// was seen to lack.
bool takeSlaveAnswer(const ZoneRecord& zone, PairRecord& pair, const SoaAnswer& answer, TimePoint now);

// A pair worth telling about: a slave ahead (a local serial gone backwards
// does not mend itself), or one behind or missing for the grace or longer
// (before that the zone is still on its way).
bool isProblem(const PairRecord& pair, TimePoint now, std::chrono::seconds grace);

}  // namespace vodarurer::propagation
