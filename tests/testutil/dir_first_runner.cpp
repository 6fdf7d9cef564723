/*
 * Looks for a bare program name in one folder first and otherwise asks the system's runner, which
 * also does the running. A name with a slash skips the folder, and one not found is passed on
 * unchanged.
 */
#include "testutil/dir_first_runner.h"

#include <unistd.h>

namespace vodarurer::testutil {

Result<std::string> DirFirstRunner::lookPath(const std::string& name) const {
  if (name.find('/') == std::string::npos) {
    const std::string own = dir_ + "/" + name;
    if (::access(own.c_str(), X_OK) == 0) return own;
  }
  return support::systemRunner().lookPath(name);
}

support::CommandResult DirFirstRunner::run(const std::string& program, const std::vector<std::string>& args,
                                           const support::CommandOptions& options) const {
  auto found = lookPath(program);
  return support::systemRunner().run(found ? *found : program, args, options);
}

}  // namespace vodarurer::testutil
