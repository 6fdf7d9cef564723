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

RunWording toolWording(std::string_view tool, std::chrono::milliseconds deadline) {
  return {.timedOut = std::string(tool) + " timed out after " + formatDuration(deadline),
          .failed = [tool = std::string(tool)](std::string_view how, std::string_view said) {
            std::string message = tool + " failed: " + std::string(how);
            if (!said.empty()) message += ": " + std::string(said);
            return message;
          }};
}

RunWording commandWording(std::string_view program, const std::vector<std::string>& args) {
  std::string line = std::string(program) + " " + formatList(args);
  return {.timedOut = "command timeout: " + line,
          .failed = [line](std::string_view how, std::string_view said) {
            return "command failed: " + line + ": " + std::string(how) + ": " + std::string(said);
          }};
}

Result<std::string> checkedOutput(const CommandResult& result, std::chrono::milliseconds deadline,
                                  const RunWording& wording) {
  if (result.ok() && !result.timedOut) return result.output;
  const Error ended = runFailure(result, deadline);
  if (result.timedOut) return fail(Error::withCause(wording.timedOut, ended));
  // A program whose error output is captured apart says why there.
  const std::string said = trimmed(result.errors.empty() ? result.output : result.errors);
  return fail(Error::withCause(wording.failed(ended.message(), said), ended));
}

Result<std::string> runChecked(const ProcessRunner& runner, const std::string& program,
                               const std::vector<std::string>& args, const CommandOptions& options,
                               const RunWording& wording) {
  return checkedOutput(runner.run(program, args, options), options.deadline, wording);
}

}  // namespace vodarurer::support
