#include "dns/powerdns/control.h"

#include "support/checked_run.h"

namespace vodarurer::dns::powerdns {

namespace {

support::CommandResult control(const support::ProcessRunner& runner, const std::vector<std::string>& args) {
  return runner.run("pdns_control", args, {.deadline = kControlDeadline, .capture = support::Capture::combined});
}

// Zone management's wording: the command line, how it ended, what it said.
Status checked(const std::vector<std::string>& args, const support::CommandResult& result) {
  auto output = support::checkedOutput(result, kControlDeadline, support::commandWording("pdns_control", args));
  if (!output) return std::unexpected(output.error());
  return {};
}

}  // namespace

bool unknownCommand(const support::CommandResult& result) {
  return result.output.find("Unknown command") != std::string::npos;
}

Status rediscoverZones(const support::ProcessRunner& runner) {
  const std::vector<std::string> args = {"rediscover"};
  return checked(args, control(runner, args));
}

Status refreshZone(const support::ProcessRunner& runner, const std::string& zone) {
  if (auto found = rediscoverZones(runner); !found) return found;
  const std::vector<std::string> reload = {"bind-reload-now", zone};
  if (auto reloaded = control(runner, reload); !reloaded.ok() && !unknownCommand(reloaded)) {
    return checked(reload, reloaded);
  }
  const std::vector<std::string> purge = {"purge", zone + "$"};
  return checked(purge, control(runner, purge));
}

}  // namespace vodarurer::dns::powerdns
