/*
 * Runs pdns_control once for each command and turns its result into a Status. A zone refresh goes
 * through rediscover, reload and purge in that order, and a failure ends it early.
 */
#include "dns/powerdns/control.h"

#include "support/checked_run.h"

namespace vodarurer::dns::powerdns {

namespace {

support::CommandResult control(const support::ProcessRunner& runner, const std::vector<std::string>& args) {
  // Both streams are captured together, so unknownCommand finds its text whichever one it was
  // written to.
  return runner.run("pdns_control", args, {.deadline = kControlDeadline, .capture = support::Capture::combined});
}

Status checked(const support::CommandResult& result) {
  auto output = support::checkedOutput(result, "pdns_control", kControlDeadline);
  if (!output) return std::unexpected(output.error());
  return {};
}

}  // namespace

bool unknownCommand(const support::CommandResult& result) {
  return result.output.find("Unknown command") != std::string::npos;
}

Status rediscoverZones(const support::ProcessRunner& runner) { return checked(control(runner, {"rediscover"})); }

Status refreshZone(const support::ProcessRunner& runner, const std::string& zone) {
  if (auto found = rediscoverZones(runner); !found) return found;
  if (auto reloaded = control(runner, {"bind-reload-now", zone}); !reloaded.ok() && !unknownCommand(reloaded)) {
    return checked(reloaded);
  }
  // Purging comes last: done earlier, the cache could fill again with answers from the zone before
  // its reload.
  return checked(control(runner, {"purge", zone + "$"}));
}

}  // namespace vodarurer::dns::powerdns
