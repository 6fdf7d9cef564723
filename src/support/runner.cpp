/*
 * Puts the free functions lookPath and runCommand behind the ProcessRunner interface, through one
 * shared object without state.
 */
#include "support/runner.h"

namespace vodarurer::support {

namespace {

class SystemRunner final : public ProcessRunner {
 public:
  // The qualifier is needed: unqualified, the name would find this method and recurse.
  Result<std::string> lookPath(const std::string& name) const override { return support::lookPath(name); }
  CommandResult run(const std::string& program, const std::vector<std::string>& args,
                    const CommandOptions& options) const override {
    return runCommand(program, args, options);
  }
};

}  // namespace

const ProcessRunner& systemRunner() {
  // Built on the first call, so other static initialisers may use it.
  static const SystemRunner runner;
  return runner;
}

}  // namespace vodarurer::support
