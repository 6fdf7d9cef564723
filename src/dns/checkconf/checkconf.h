#pragma once

#include <chrono>
#include <string>

#include "support/error.h"
#include "support/runner.h"

// Runs BIND's own configuration checker, named-checkconf, and turns its
// verdict into an error value. Nothing is logged here.
namespace vodarurer::dns::checkconf {

inline constexpr const char* kProgram = "named-checkconf";

// How long the checker may run before it is stopped.
inline constexpr std::chrono::milliseconds kCheckDeadline{20000};

// Passes when the checker accepts the configuration or is not installed.
// An empty (blank) path makes the checker read its built-in default file.
Status Run(const support::ProcessRunner& runner, const std::string& confPath,
           std::chrono::milliseconds deadline = kCheckDeadline);

// Passes only when the checker is installed and accepts the configuration.
Status RunStrict(const support::ProcessRunner& runner, const std::string& confPath,
                 std::chrono::milliseconds deadline = kCheckDeadline);

}  // namespace vodarurer::dns::checkconf
