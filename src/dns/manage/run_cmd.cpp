/*
 * Runs an external tool through the given runner and turns its outcome into either the captured
 * output or one error with the command line in it.
 */
#include "dns/manage/run_cmd.h"

#include <fmt/format.h>

#include "support/textfmt.h"
#include "support/utf8.h"

namespace vodarurer::dns::manage {

Result<std::string> runCmd(const support::ProcessRunner& runner, const std::string& program,
                           const std::vector<std::string>& args, std::chrono::milliseconds deadline) {
  auto result = runner.run(program, args, {.deadline = deadline, .capture = support::Capture::combined});
  // Tested before the error, so a command that overran its deadline is reported as a time-out
  // whatever else the runner set.
  if (result.timedOut) return fail(fmt::format("command timeout: {} {}", program, support::formatList(args)));
  if (result.error) {
    return fail(Error::withCause(fmt::format("command failed: {} {}: {}: {}", program, support::formatList(args),
                                             result.error->message(), support::trimmed(result.output)),
                                 *result.error));
  }
  return std::move(result.output);
}

}  // namespace vodarurer::dns::manage
