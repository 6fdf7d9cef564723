/*
 * Tries reload commands in the caller's order and stops at the first that both ends well and
 * passes the caller's own check. Either kind of failure is logged and hands over to the next
 * method.
 */
#include "dns/reload_methods.h"

#include "logging/logging.h"
#include "support/checked_run.h"
#include "support/textfmt.h"

namespace vodarurer::dns {

ReloadAttempts tryReloadMethods(const support::ProcessRunner& runner, std::string_view tag,
                                const std::vector<ReloadMethod>& methods, std::chrono::milliseconds deadline,
                                const std::function<std::optional<std::string>()>& notTakenUp) {
  ReloadAttempts attempts;
  for (const auto& method : methods) {
    // Each method must hold at least the program name, since front() and begin() + 1 rely on it.
    auto program = runner.lookPath(method.front());
    if (!program) continue;
    // Set before the run, so a program that is found but fails still counts.
    attempts.anyRan = true;
    const std::string name = support::formatList(method);
    auto run = runner.run(*program, {method.begin() + 1, method.end()}, {.deadline = deadline});
    std::optional<std::string> why;
    if (!run.ok() || run.timedOut) {
      why = support::runFailure(run, deadline).message();
    } else if (notTakenUp) {
      // Asked only after a good run; a returned text becomes the logged reason.
      why = notTakenUp();
    }
    if (why) {
      logging::print("{} {} failed: {} (output: {})", tag, name, *why, run.output);
      continue;
    }
    logging::print("{} {} succeeded", tag, name);
    if (!run.output.empty()) logging::print("{} output: {}", tag, run.output);
    attempts.succeeded = true;
    return attempts;
  }
  logging::print("{} all reload methods failed; manual reload may be required", tag);
  return attempts;
}

}  // namespace vodarurer::dns
