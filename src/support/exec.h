#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "support/error.h"

namespace vodarurer::support {

// Finds a program: a name with a slash is taken as a path, anything else is
// looked up in the directories of PATH. The result must be an executable
// regular file.
Result<std::string> lookPath(const std::string& name);

enum class Capture {
  combined,    // standard output and standard error together, as they come
  stdoutOnly,  // standard error is discarded
  separate,    // standard output in output, standard error in errors
};

struct CommandOptions {
  // Zero means no deadline. When it passes, the program and everything it
  // started in its process group are killed.
  std::chrono::milliseconds deadline{0};
  Capture capture = Capture::combined;
};

struct CommandResult {
  std::string output;
  // Standard error, when captured apart.
  std::string errors;
  // Absent on exit status 0. Otherwise "exit status N", "signal: killed", or
  // why the program could not be started.
  std::optional<Error> error;
  bool timedOut = false;
  bool started = false;

  bool ok() const { return !error; }
};

// Runs a program directly (never through a shell) with standard input from
// /dev/null, in a process group of its own, with default signal handling.
CommandResult runCommand(const std::string& program, const std::vector<std::string>& args,
                         const CommandOptions& options = {});

}  // namespace vodarurer::support
