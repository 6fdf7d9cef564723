/*
 * Supplies a callable that reads the system clock at each call.
 */
#include "dns/manage/utc_time.h"

namespace vodarurer::dns::manage {

WallClock systemWallClock() {
  return [] { return std::chrono::system_clock::now(); };
}

}  // namespace vodarurer::dns::manage
