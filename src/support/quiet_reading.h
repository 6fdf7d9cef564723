#pragma once

#include <chrono>

#include "support/file_system.h"
#include "support/wall_clock.h"
#include "support/watch_list.h"

// A reading of files is quiet when what it read stood still: a panel that
// rewrites a file in place, line by line, leaves it half-written for
// seconds, and a reading in that time parses as a complete configuration
// that misses zones. Only a quiet reading may say that a zone is gone. The
// test goes by what the reading itself read (watch_list.h): each file's
// identity, size and modification time as it was opened.
namespace vodarurer::support {

// How long the files a reading read must have stood still before it
// started. A second is also what a modification time can be trusted to:
// a later write of the same size within it could carry the same time.
inline constexpr std::chrono::milliseconds kQuietMoment{1000};

// A modification time this far after the reading began is a clock's error
// (a file made elsewhere, a time set by hand), not a write under way: it
// tells nothing of when the file was written, and the file is judged by
// staying what was read alone.
inline constexpr std::chrono::minutes kClockAhead{1};

// Whether the reading that started at `readStart` and read `read` was
// quiet: no file of it written less than kQuietMoment before the reading
// started, and each still what the reading read (not written while it was
// read, nor since), with no file appeared where one was missing.
bool readQuietly(const WatchList& read, WallClock::TimePoint readStart, const FileSystem& files);

// The earliest start at which a reading of the same files, begun at
// `readStart`, counts as quiet when nothing is written to them again.
WallClock::TimePoint quietFrom(const WatchList& read, WallClock::TimePoint readStart);

}  // namespace vodarurer::support
