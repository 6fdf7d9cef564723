#include "dns/manage/utc_time.h"

#include <ctime>

namespace vodarurer::dns::manage {

WallClock systemWallClock() {
  return [] { return std::chrono::system_clock::now(); };
}

std::string formatUTC(std::chrono::system_clock::time_point t, const char* strftimeFormat) {
  const std::time_t secs = std::chrono::system_clock::to_time_t(t);
  std::tm parts{};
  ::gmtime_r(&secs, &parts);
  char buf[64];
  const std::size_t n = std::strftime(buf, sizeof buf, strftimeFormat, &parts);
  return std::string(buf, n);
}

}  // namespace vodarurer::dns::manage
