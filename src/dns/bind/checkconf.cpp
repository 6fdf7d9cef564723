#include "dns/bind/checkconf.h"

#include "support/checked_run.h"
#include "support/utf8.h"

namespace vodarurer::dns::bind {

CheckconfVerdict runNamedCheckconf(const support::ProcessRunner& runner, const std::string& confPath,
                                   std::chrono::milliseconds deadline) {
  auto program = runner.lookPath(kCheckconf);
  if (!program) return {.missing = Error::wrap(std::string(kCheckconf) + " not found in PATH", program.error())};
  std::vector<std::string> args;
  if (auto path = support::trimUnicodeSpace(confPath); !path.empty()) args.emplace_back(path);
  auto run = runner.run(*program, args, {.deadline = deadline, .capture = support::Capture::combined});
  auto checked = support::checkedOutput(run, kCheckconf, deadline);
  return {.verdict = checked ? Status{} : Status(std::unexpected(checked.error()))};
}

Status checkNamedConf(const support::ProcessRunner& runner, const std::string& confPath) {
  return runNamedCheckconf(runner, confPath).verdict.value_or(Status{});
}

Status checkNamedConfStrictly(const support::ProcessRunner& runner, const std::string& confPath) {
  auto checked = runNamedCheckconf(runner, confPath);
  if (checked.missing) return fail(*checked.missing);
  return *checked.verdict;
}

}  // namespace vodarurer::dns::bind
