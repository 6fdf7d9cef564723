/*
 * Runs a program and turns the raw result into either its output or one error message. runChecked
 * hands the run to checkedOutput, which asks runFailure how it ended and keeps that answer as the
 * cause.
 */
#include "support/checked_run.h"

#include "support/files.h"

#include "support/textfmt.h"
#include "support/utf8.h"

namespace vodarurer::support {

Error runFailure(const CommandResult& result, std::chrono::milliseconds deadline) {
  // Tested first because a run killed at its deadline usually carries an error too, such as
  // "signal: killed", which would hide the real reason.
  if (result.timedOut) return Error("timed out after " + formatDuration(deadline));
  return result.error ? *result.error : Error("failed without a reason");
}

Result<std::string> checkedOutput(const CommandResult& result, std::string_view name,
                                  std::chrono::milliseconds deadline) {
  // Both tests are needed: a program can exit with status 0 just as its deadline passes, leaving
  // no error but timedOut set.
  if (result.ok() && !result.timedOut) return result.output;
  const Error ended = runFailure(result, deadline);
  if (result.timedOut) return fail(Error::withCause(std::string(name) + " " + ended.message(), ended));
  // A program whose error output is captured apart says why there.
  const std::string said = trimmed(result.errors.empty() ? result.output : result.errors);
  // For example "tool failed: exit status 1: no such zone".
  std::string message = std::string(name) + " failed: " + ended.message();
  if (!said.empty()) message += ": " + said;
  return fail(Error::withCause(std::move(message), ended));
}

Result<std::string> runChecked(const ProcessRunner& runner, const std::string& program,
                               const std::vector<std::string>& args, const CommandOptions& options) {
  return checkedOutput(runner.run(program, args, options), baseName(program), options.deadline);
}

}  // namespace vodarurer::support
