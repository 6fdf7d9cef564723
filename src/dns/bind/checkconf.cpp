/*
 * Runs named-checkconf over a configuration and turns its outcome into a status. Both check
 * functions go through runNamedCheckconf with the same deadline and wording, and differ only in
 * what they make of a checker that is not found in PATH: one passes, the other fails. No state is
 * kept between calls.
 */
#include "dns/bind/checkconf.h"

#include <fmt/format.h>

#include "dns/engine_kind.h"
#include "support/textfmt.h"
#include "support/utf8.h"

namespace vodarurer::dns::bind {

support::RunAs checkerRights(const NamedPlaces& named) {
  // The checker needs the right to change root exactly when runNamedCheckconf passes "-t", so the
  // two conditions on the root must stay alike.
  return {.accounts = engineServerAccounts(EngineKind::bind), .account = named.runsAs, .mayChangeRoot = named.root != "/"};
}

support::RunWording checkerWording(std::chrono::milliseconds deadline) {
  return {.timedOut = std::string(kCheckconf) + " timed out after " + support::formatDuration(deadline),
          .failed = [](std::string_view how, std::string_view said) {
            return fmt::format("{} rejected the configuration: {}: {}", kCheckconf, how, said);
          }};
}

CheckconfVerdict runNamedCheckconf(const support::ProcessRunner& runner, const std::string& confPath,
                                   std::chrono::milliseconds deadline, const support::RunWording& wording,
                                   const NamedPlaces& named) {
  auto program = runner.lookPath(kCheckconf);
  if (!program) {
    return {.verdict = std::nullopt,
            .missing = Error::wrap(std::string(kCheckconf) + " not found in PATH", program.error())};
  }
  std::vector<std::string> args;
  // With root "/srv/jail" and path "/etc/named.conf" the arguments become "-t /srv/jail
  // /etc/named.conf".
  if (named.root != "/") args = {"-t", named.root};
  if (auto path = support::trimUnicodeSpace(confPath); !path.empty()) args.emplace_back(path);
  auto run = runner.run(*program, args,
                        {.deadline = deadline, .capture = support::Capture::combined, .runAs = checkerRights(named)});
  auto checked = support::checkedOutput(run, deadline, wording);
  return {.verdict = checked ? Status{} : Status(std::unexpected(checked.error())), .missing = std::nullopt};
}

Status checkNamedConf(const support::ProcessRunner& runner, const std::string& confPath, const NamedPlaces& named) {
  // The verdict is empty only when the checker was not found, so a rejection or a timeout still
  // comes back as an error.
  return runNamedCheckconf(runner, confPath, kCheckDeadline, checkerWording(kCheckDeadline), named)
      .verdict.value_or(Status{});
}

Status checkNamedConfStrictly(const support::ProcessRunner& runner, const std::string& confPath,
                              const NamedPlaces& named) {
  auto checked = runNamedCheckconf(runner, confPath, kCheckDeadline, checkerWording(kCheckDeadline), named);
  if (checked.missing) return fail(*checked.missing);
  // Exactly one of the two fields is set, so past the check above the verdict holds a value.
  return *checked.verdict;
}

}  // namespace vodarurer::dns::bind
