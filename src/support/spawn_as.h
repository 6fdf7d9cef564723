#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "support/accounts.h"
#include "support/error.h"

// Starting a program with fewer rights than this process has. posix_spawn
// cannot change a child's user, so this forks and sets the child up itself
// before the program runs, with nothing but system calls in between (the
// parent may have other threads).
namespace vodarurer::support {

// Where the child's output goes: descriptors of this process, -1 for
// /dev/null. Standard input is always /dev/null.
struct ChildStreams {
  int output = -1;
  int errors = -1;
};

// Starts the program (argv[0] first, ending with a null pointer) in a
// process group of its own, with no blocked signals and default handling of
// each, as the account: its user and groups (root's account: this
// process's own ids), no new privileges on exec, and no capability but
// CAP_SYS_CHROOT when mayChangeRoot. Errors read
// "fork/exec <path>: <reason>"; a step the child could not take is named
// ("fork/exec <path>: setuid: operation not permitted").
Result<pid_t> spawnAs(const std::string& path, const std::vector<char*>& argv, const ChildStreams& streams,
                      const Account& account, bool mayChangeRoot);

}  // namespace vodarurer::support
