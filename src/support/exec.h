#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "support/accounts.h"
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

// Who a program runs as when not as this process. Programs that read what
// less trusted users may write (the DNS server's checkers, which load the
// plugins and modules a configuration names) run with the rights of the
// server's own user: its user and groups, no way to gain more (no new
// privileges), and no capability but the one asked for.
struct RunAs {
  // The first of these accounts that the machine's account files list
  // (support/accounts.h); the run fails when none is.
  std::vector<std::string> accounts;
  // Or exactly these ids, as a running server has them. Root's (user id 0)
  // keeps this process's ids and gives up every capability but the one
  // asked for: a server that runs as root has no user with fewer rights
  // that could read its files.
  std::optional<Account> account{};
  // Keeps the right to change its root folder (CAP_SYS_CHROOT), as the
  // server keeps it: for a checker told to read inside the server's root.
  bool mayChangeRoot = false;
};

struct CommandOptions {
  // Zero means no deadline. When it passes, the program and everything it
  // started in its process group are killed.
  std::chrono::milliseconds deadline{0};
  Capture capture = Capture::combined;
  std::optional<RunAs> runAs{};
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
