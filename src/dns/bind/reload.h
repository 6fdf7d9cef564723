#pragma once

#include <chrono>

#include "support/runner.h"

namespace vodarurer::dns::bind {

// A reload that takes longer than this is taken as hung and stopped, so
// that one stuck rndc cannot stop the daemon's loop for good.
inline constexpr std::chrono::seconds kReloadDeadline{60};

// Asks BIND to take up its changed configuration: "rndc reconfig", then
// "rndc reload", then "systemctl reload named", then "systemctl reload
// bind9", until one succeeds. Programs that are not installed are skipped.
// Returns whether one succeeded; every attempt is logged.
bool reloadBind(const support::ProcessRunner& runner);

}  // namespace vodarurer::dns::bind
