#pragma once

#include <chrono>

#include "config/config.h"

namespace vodarurer::agent {

// The time between ticks: the configured interval, or half a minute when
// the configuration gives none that makes sense.
inline std::chrono::seconds tickInterval(const config::Config& cfg) {
  return std::chrono::seconds(cfg.Interval > 0 ? cfg.Interval : 30);
}

}  // namespace vodarurer::agent
