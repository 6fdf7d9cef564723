#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "support/system.h"

namespace vodarurer::cmd {

// `vodarurer status`: what the daemon last wrote to its status file, as a
// short summary, as the file itself (--json), or as a monitoring check
// (--check). Reads that file and the process table only, so that it needs
// no root when the file is readable; its age is told by the system's wall
// clock. Returns the exit status.
int runStatus(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
              const std::string& statusDir, const support::System& system = {});

}  // namespace vodarurer::cmd
