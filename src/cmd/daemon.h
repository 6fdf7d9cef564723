#pragma once

#include <memory>

#include "cmd/buildinfo.h"
#include "config/config.h"
#include "logging/logging.h"

namespace vodarurer::cmd {

// The daemon's exit status when its configuration stops it (a missing or
// refused file, no controller or token, TLS settings it cannot honour):
// sysexits' EX_CONFIG. The unit lists it in RestartPreventExitStatus=, so
// that the service manager does not start it again and again until the
// file is mended.
inline constexpr int kConfigErrorStatus = 78;

// The daemon's life: single-instance lock, controller client, agent, stop
// signals. Returns the exit status.
int runDaemon(const config::Config& cfg, const BuildInfo& build, std::unique_ptr<logging::LogFile> logFile);

}  // namespace vodarurer::cmd
