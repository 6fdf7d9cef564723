#pragma once

#include <string>
#include <vector>

#include "support/error.h"
#include "support/exec.h"

namespace vodarurer::support {

// How the program finds and runs other programs. Whoever runs one is given
// a runner; the real one searches PATH and spawns, tests pass a fake that
// records the calls and answers from a table.
class ProcessRunner {
 public:
  virtual ~ProcessRunner() = default;
  // A name with a slash is taken as a path; anything else is looked up in
  // the directories of PATH. The result is an executable regular file.
  virtual Result<std::string> lookPath(const std::string& name) const = 0;
  // Runs the program directly (never through a shell), looked up like
  // lookPath, with its output and exit status.
  virtual CommandResult run(const std::string& program, const std::vector<std::string>& args,
                            const CommandOptions& options = {}) const = 0;
};

// PATH lookup and posix_spawn.
const ProcessRunner& systemRunner();

}  // namespace vodarurer::support
