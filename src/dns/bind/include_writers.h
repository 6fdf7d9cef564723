#pragma once

#include <string>
#include <vector>

#include "dns/bind/include_walker.h"
#include "dns/health_report.h"
#include "support/file_system.h"

// Who besides root can change what named reads. Whoever can write a file of
// its configuration, or a folder holding one, decides what named loads (a
// `plugin` line runs its code in named) and what the program reads as the
// server's configuration.
namespace vodarurer::dns::bind {

// The files the walk read and their folders that another user owns or that
// group or others may write (a sticky folder of root's keeps others from
// replacing root's files in it), each once, in the order read: "<path>
// (owner uid 102)", "<path> (mode 0775)".
std::vector<std::string> writableByOthers(const WalkTrail& trail, const support::FileSystem& files);

// The audit's warning of it, naming the first few; nothing when there are none.
void checkIncludeWriters(HealthReport& report, const WalkTrail& trail, const support::FileSystem& files);

}  // namespace vodarurer::dns::bind
