/*
 * Puts a snapshot into words: describe builds the labelled lines, and the smaller functions supply
 * phrases that can also be used alone. Where the snapshot lacks a value, the text says so or the
 * line is dropped, so optional values are tested or given a default before use. Ages are counted
 * from the time the caller passes, not from the clock, which keeps them consistent within one
 * text.
 */
#include "status/describe.h"

#include <fmt/format.h>

#include "propagation/report.h"
#include "support/textfmt.h"

namespace vodarurer::status {

namespace {

// "2026-07-25 07:49:03 (25s ago)", in the host's local time as the log has it.
std::string when(TimePoint at, TimePoint now) {
  return support::formatLocal(std::chrono::system_clock::to_time_t(at), "%Y-%m-%d %H:%M:%S") + " (" +
         ageText(now - at) + " ago)";
}

}  // namespace

TimePoint syncBase(const Snapshot& s) { return s.lastSync ? *s.lastSync : s.startedAt.value_or(s.updatedAt); }

std::string ageText(std::chrono::system_clock::duration age) {
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(age);
  // A time later than now, as after the clock was set back, reads as an age of zero.
  return support::formatDuration(seconds.count() < 0 ? std::chrono::seconds(0) : seconds);
}

std::string engineText(const Snapshot& s) {
  if (s.backend.empty()) return "no DNS engine selected";
  if (!s.localZones) return s.backend + ", zones not listed yet";
  return fmt::format("{}, {} zones", s.backend, *s.localZones);
}

// The first cause that applies is named: an incomplete listing hides a mass disappearance recorded
// with it. Values not recorded match none of the tests and fall through to the last line.
std::string holdReason(const Snapshot& s) {
  if (s.listingComplete == false) return "listing incomplete";
  if (s.listingQuiet == false) return "files being written";
  if (s.massRemovalHeld == true) return "mass disappearance";
  return "reason not recorded";
}

std::string describe(const Snapshot& s, bool daemonRunning, TimePoint now) {
  std::string out = fmt::format("vodarurer {}, pid {} ({}), status written {}\n",
                                s.version.empty() ? "(version unknown)" : s.version, s.pid,
                                daemonRunning ? "running" : "NOT running", when(s.updatedAt, now));
  if (s.startedAt) out += "started:     " + when(*s.startedAt, now) + "\n";
  out += fmt::format("DNS engine:  {}\n", engineText(s));
  if (s.listingComplete) {
    out += fmt::format("listing:     {}, removals {}\n", *s.listingComplete ? "complete" : "INCOMPLETE",
                       s.holdingRemovals.value_or(false) ? "HELD (" + holdReason(s) + ")" : "not held");
  }
  out += "last sync:   " + (s.lastSync ? when(*s.lastSync, now) : "none since the start") + "\n";
  out += "controller:  " +
         (s.lastControllerError.empty()
              ? std::string("no errors since the start")
              : "last error " + s.lastControllerError +
                    (s.lastControllerErrorAt ? " at " + when(*s.lastControllerErrorAt, now) : std::string())) +
         "\n";
  // The std::string is needed because two plain character strings cannot be joined with +.
  out += "slaves:      " +
         std::string(!s.slavesCovered ? "coverage not checked" : *s.slavesCovered ? "covered" : "NOT covered") + "\n";
  if (s.slavesCoverage) {
    // Thirteen blanks, the width of the label column, put the gaps under the text of the slaves
    // line.
    for (const auto& line : dns::coverageGapLines(*s.slavesCoverage)) out += "             " + line + "\n";
  }
  // A running upload takes precedence over the count of waiting zones; with no activity and a
  // count of zero or unknown there is no upload line.
  if (!s.activity.empty()) {
    out += "upload:      " + s.activity + "\n";
  } else if (s.pendingUploads.value_or(0) > 0) {
    out += fmt::format("upload:      {} zones still to upload\n", *s.pendingUploads);
  }
  if (s.propagation) out += propagation::statusLine(*s.propagation, now) + "\n";
  return out;
}

}  // namespace vodarurer::status
