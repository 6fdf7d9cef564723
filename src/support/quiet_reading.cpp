#include "support/quiet_reading.h"

namespace vodarurer::support {

WallClock::TimePoint quietFrom(const WatchList& read) {
  const auto newest = read.newestWrite();
  return newest ? *newest + kQuietMoment : WallClock::TimePoint::min();
}

bool readQuietly(const WatchList& read, WallClock::TimePoint readStart, const FileSystem& files) {
  return quietFrom(read) <= readStart && read.stillAsRead(files);
}

}  // namespace vodarurer::support
