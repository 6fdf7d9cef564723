#include "dns/checkconf/checkconf.h"

#include <fmt/format.h>

#include "support/textfmt.h"
#include "support/utf8.h"

namespace vodarurer::dns::checkconf {

using namespace std::chrono_literals;

std::function<Result<std::string>(const std::string&)> lookupProgram = support::lookPath;
std::function<support::CommandResult(std::chrono::milliseconds, const std::string&, const std::vector<std::string>&)>
    runProgram = [](std::chrono::milliseconds deadline, const std::string& program,
                    const std::vector<std::string>& args) {
      return support::runCommand(program, args, {.deadline = deadline, .capture = support::Capture::combined});
    };
std::chrono::milliseconds checkDeadline = 20s;

namespace {

Status runChecker(const std::string& program, const std::string& confPath) {
  const auto deadline = checkDeadline;
  const auto expires = std::chrono::steady_clock::now() + deadline;
  std::vector<std::string> args;
  if (auto path = support::trimUnicodeSpace(confPath); !path.empty()) args.emplace_back(path);

  auto result = runProgram(deadline, program, args);
  if (result.ok()) return {};
  if (result.timedOut || std::chrono::steady_clock::now() >= expires) {
    return fail(fmt::format("{} timed out after {}", kProgram, support::formatDuration(deadline)));
  }
  return fail(fmt::format("{} rejected the configuration: {}: {}", kProgram, result.error->message(),
                          support::trimUnicodeSpace(result.output)));
}

}  // namespace

Status Run(const std::string& confPath) {
  auto program = lookupProgram(kProgram);
  if (!program) return {};
  return runChecker(*program, confPath);
}

Status RunStrict(const std::string& confPath) {
  auto program = lookupProgram(kProgram);
  if (!program) return failWrap(fmt::format("{} not found in PATH", kProgram), program.error());
  return runChecker(*program, confPath);
}

}  // namespace vodarurer::dns::checkconf
