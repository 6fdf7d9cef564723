#pragma once

#include <string>
#include <vector>

#include "support/runner.h"

// The real process runner, finding programs in one folder first: what
// PATH=<dir>:$PATH gives, for one collaborator instead of the whole
// process, so that tests running side by side each reach their own server.
namespace vodarurer::testutil {

class DirFirstRunner final : public support::ProcessRunner {
 public:
  explicit DirFirstRunner(std::string dir) : dir_(std::move(dir)) {}

  Result<std::string> lookPath(const std::string& name) const override;
  support::CommandResult run(const std::string& program, const std::vector<std::string>& args,
                             const support::CommandOptions& options) const override;

 private:
  std::string dir_;
};

}  // namespace vodarurer::testutil
