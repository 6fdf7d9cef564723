/*
 * Runs named-checkconf on a configuration and maps the outcome to a Status. Both entry points look
 * the program up first and then share runChecker; they differ only in what a failed lookup means.
 */
#include "dns/checkconf/checkconf.h"

#include <fmt/format.h>

#include "support/textfmt.h"
#include "support/utf8.h"

namespace vodarurer::dns::checkconf {

namespace {

Status runChecker(const support::ProcessRunner& runner, const std::string& program, const std::string& confPath,
                  std::chrono::milliseconds deadline) {
  const auto expires = std::chrono::steady_clock::now() + deadline;
  std::vector<std::string> args;
  // A blank path adds no argument at all, rather than an empty one.
  if (auto path = support::trimUnicodeSpace(confPath); !path.empty()) args.emplace_back(path);

  auto result = runner.run(program, args, {.deadline = deadline, .capture = support::Capture::combined});
  if (result.ok()) return {};
  // Success is tested first, so a late but successful run still passes. A failure at or past the
  // deadline, say 20.1 s into the default 20 s, is reported as a timeout even if the runner did
  // not flag it.
  if (result.timedOut || std::chrono::steady_clock::now() >= expires) {
    return fail(fmt::format("{} timed out after {}", kProgram, support::formatDuration(deadline)));
  }
  return fail(fmt::format("{} rejected the configuration: {}: {}", kProgram, result.error->message(),
                          support::trimUnicodeSpace(result.output)));
}

}  // namespace

Status Run(const support::ProcessRunner& runner, const std::string& confPath, std::chrono::milliseconds deadline) {
  auto program = runner.lookPath(kProgram);
  // Every failed lookup passes here, whatever its cause; RunStrict turns the same case into an
  // error.
  if (!program) return {};
  return runChecker(runner, *program, confPath, deadline);
}

Status RunStrict(const support::ProcessRunner& runner, const std::string& confPath,
                 std::chrono::milliseconds deadline) {
  auto program = runner.lookPath(kProgram);
  if (!program) return failWrap(fmt::format("{} not found in PATH", kProgram), program.error());
  return runChecker(runner, *program, confPath, deadline);
}

}  // namespace vodarurer::dns::checkconf
