#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "support/error.h"
#include "support/exec.h"

// Runs BIND's own configuration checker, named-checkconf, and turns its
// verdict into an error value. Nothing is logged here.
namespace vodarurer::dns::checkconf {

// How the checker is found and run; tests replace them.
extern std::function<Result<std::string>(const std::string& name)> lookupProgram;
extern std::function<support::CommandResult(std::chrono::milliseconds deadline, const std::string& program,
                                            const std::vector<std::string>& args)>
    runProgram;
// How long the checker may run before it is stopped; tests shorten it.
extern std::chrono::milliseconds checkDeadline;

inline constexpr const char* kProgram = "named-checkconf";

// Passes when the checker accepts the configuration or is not installed.
// An empty (blank) path makes the checker read its built-in default file.
Status Run(const std::string& confPath);

// Passes only when the checker is installed and accepts the configuration.
Status RunStrict(const std::string& confPath);

}  // namespace vodarurer::dns::checkconf
