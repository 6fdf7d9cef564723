#pragma once

#include <memory>

#include "cmd/buildinfo.h"
#include "config/config.h"
#include "logging/logging.h"

namespace vodarurer::cmd {

// The daemon's life: single-instance lock, controller client, agent, stop
// signals. Returns the exit status.
int runDaemon(const config::Config& cfg, const BuildInfo& build, std::unique_ptr<logging::LogFile> logFile);

}  // namespace vodarurer::cmd
