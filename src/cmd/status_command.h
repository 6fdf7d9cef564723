#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace vodarurer::cmd {

// `vodarurer status`: what the daemon last wrote to its status file, as a
// short summary, as the file itself (--json), or as a monitoring check
// (--check). Reads that file and the process table only, so that it needs
// no root when the file is readable. Returns the exit status.
int runStatus(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
              const std::string& statusDir);

}  // namespace vodarurer::cmd
