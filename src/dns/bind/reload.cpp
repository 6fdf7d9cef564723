#include "dns/bind/reload.h"

#include <string>
#include <vector>

#include "logging/logging.h"
#include "support/textfmt.h"

namespace vodarurer::dns::bind {

bool reloadBind(const support::ProcessRunner& runner) {
  static const std::vector<std::vector<std::string>> methods = {
      {"rndc", "reconfig"},
      {"rndc", "reload"},
      {"systemctl", "reload", "named"},
      {"systemctl", "reload", "bind9"},
  };
  for (const auto& method : methods) {
    auto program = runner.lookPath(method.front());
    if (!program) continue;
    std::vector<std::string> args(method.begin() + 1, method.end());
    auto result = runner.run(*program, args, {.deadline = kReloadDeadline});
    const std::string name = support::formatList(method);
    if (result.ok()) {
      logging::print("[bind][reload] {} succeeded", name);
      if (!result.output.empty()) logging::print("[bind][reload] output: {}", result.output);
      return true;
    }
    std::string failure = result.timedOut ? "timed out after " + support::formatDuration(kReloadDeadline)
                                           : result.error->message();
    logging::print("[bind][reload] {} failed: {} (output: {})", name, failure, result.output);
  }
  logging::write("[bind][reload] all reload methods failed; manual reload may be required");
  return false;
}

}  // namespace vodarurer::dns::bind
