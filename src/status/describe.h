#pragma once

#include <string>

#include "status/snapshot.h"

// The status file put in words for an administrator: the summary of
// `vodarurer status`, and the pieces the monitoring check shares with it.
namespace vodarurer::status {

// Since when the daemon has gone without a sync: its last one, or its start
// while it has had none (the time of the file when that is not known).
TimePoint syncBase(const Snapshot& s);

// "2m5s"; whole seconds, never below zero.
std::string ageText(std::chrono::system_clock::duration age);

// "BIND, 42 zones", "BIND, zones not listed yet", "no DNS engine selected".
std::string engineText(const Snapshot& s);

// Why removals are held: "listing incomplete", "files being written" or
// "mass disappearance".
std::string holdReason(const Snapshot& s);

// A few lines, each ending with a line end.
std::string describe(const Snapshot& s, bool daemonRunning, TimePoint now);

}  // namespace vodarurer::status
