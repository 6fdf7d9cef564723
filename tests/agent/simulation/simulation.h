#pragma once

// A deterministic simulation of the zone sync: the real Agent, the real
// BIND backend reading an in-memory named.conf (two views, the configured
// one "internal", part of its zones in an include), and an in-process
// controller behind the controller interface that stores what it is sent
// and fails the way a real one does. A seeded schedule says, tick by tick,
// what changes locally (zones added and removed, alone and in bulk), how
// named.conf reads (whole, empty, without its include, without the
// configured view, torn half-way), how each request fares (refused, timed
// out, 5xx, 429, 401, answered only after the controller acted, a chunk
// taken in part or slowly, a controller slow for a whole tick), when the
// controller asks for a recheck and how late a tick comes. Some schedules
// also have a panel rewrite the include in place between two ticks, line by
// line over seconds, ending as it began or without one of its zones: those
// run with the change watch on, and its syncs between ticks are part of
// what is decided.
//
// Invariants, checked after every tick:
//   1. a zone that exists locally is never removed at the controller, and
//      one that was never local nor sent from here (there before) never is;
//   2. no removal is asked for while the tick holds removals;
//   3. every zone the controller stores was sent by this daemon or was
//      there before, and the daemon sends only zones of the configured view
//      (or of the fallback view, listed before the
//      configured one was ever read);
//   4. a zone the controller acknowledged is not sent again until a full
//      upload is due (a recheck, or a heartbeat that failed) or its removal
//      was asked for;
//   5. no zone is removed at the controller while it is present in either
//      of the last two quiet readings (a listing whose files, as the
//      simulation wrote them, stood still for a second before it began).
// Convergence: once the faults stop (every request answered, named.conf
// whole, nothing changing), within 3 ticks the controller holds every local
// zone and none that this daemon sent and that no longer exists locally.
// Three ticks: a mass removal is honoured on the third tick that sees it
// (and any zone gone is reported by the second listing that misses it, the
// ticks of a mass removal included); anything pending goes in one tick,
// since a quiet chunk takes a second and a tick may spend 54 of its 60.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/error.h"

namespace vodarurer::agent::simulation {

enum class Listing { whole, empty, includeMissing, viewMissing, torn };
enum class Endpoint { heartbeat, zoneList, upload, removal };
enum class Fault { refused, timedOut, serverError, tooMany, unauthorized, answerLost, partial, slow };

struct Event {
  enum class Kind { local, stored, add, remove, listing, fault, recheck, delay, slowdown, rewrite };
  Kind kind = Kind::add;
  int tick = -1;     // -1 for the state before the first tick (local, stored)
  std::string zone{};  // local, stored, add, remove
  Listing listing = Listing::whole;
  Endpoint endpoint = Endpoint::upload;
  int request = 0;  // fault: which request of the endpoint in the tick (for the upload, which chunk)
  Fault fault = Fault::refused;
  // delay; a slow chunk's length; every chunk's length in a slowdown; how
  // long a rewrite takes (its zone, when set, is the one it leaves out)
  int seconds = 0;

  bool operator==(const Event&) const = default;
};
using Schedule = std::vector<Event>;

// One event per word, e.g. "local:z1 t0:fault:upload#1:answer-lost t2:listing:empty t3:recheck
// t4:rewrite:3 t6:rewrite:2:z7".
std::string format(const Schedule& schedule);
Result<Schedule> parse(std::string_view text);

Schedule generate(unsigned seed);

struct Outcome {
  std::vector<std::string> violations;  // none for a clean run
  // What the daemon decided, tick by tick: every request to the controller
  // with the zones it named and how it was answered, what the status file
  // said of the zones, and the log lines. Two builds of the sync that
  // decide alike write the same text.
  std::string decisions;
  bool clean() const { return violations.empty(); }
};
Outcome run(const Schedule& schedule);

// A short fingerprint of the decisions (FNV-1a, 64 bits, in hex), for a
// record of many schedules.
std::string digest(std::string_view decisions);

// A schedule that still fails with as few events as greedy removal finds.
Schedule shrink(Schedule failing);

}  // namespace vodarurer::agent::simulation
