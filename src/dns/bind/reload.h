#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "support/error.h"
#include "support/exec.h"

namespace vodarurer::dns::bind {

// How the reload finds and runs its programs; tests replace them.
extern std::function<Result<std::string>(const std::string& name)> reloadLookPath;
extern std::function<support::CommandResult(const std::string& program, const std::vector<std::string>& args,
                                            const support::CommandOptions& options)>
    reloadRunCommand;

// A reload that takes longer than this is taken as hung and stopped, so
// that one stuck rndc cannot stop the daemon's loop for good.
inline constexpr std::chrono::seconds kReloadDeadline{60};

// Asks BIND to take up its changed configuration: "rndc reconfig", then
// "rndc reload", then "systemctl reload named", then "systemctl reload
// bind9", until one succeeds. Programs that are not installed are skipped.
// Returns whether one succeeded; every attempt is logged.
bool reloadBind();

}  // namespace vodarurer::dns::bind
