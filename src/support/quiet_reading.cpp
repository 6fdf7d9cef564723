/*
 * Judges a reading first by its newest write, then by comparing the files again.
 */
#include "support/quiet_reading.h"

namespace vodarurer::support {

WallClock::TimePoint quietFrom(const WatchList& read, WallClock::TimePoint readStart) {
  const auto newest = read.newestWrite(readStart + kClockAhead);
  // A write at 10.0 s gives 11.0 s; without one, any start passes.
  return newest ? *newest + kQuietMoment : WallClock::TimePoint::min();
}

bool readQuietly(const WatchList& read, WallClock::TimePoint readStart, const FileSystem& files) {
  return quietFrom(read, readStart) <= readStart && read.stillAsRead(files);
}

}  // namespace vodarurer::support
