/*
 * Restarts PowerDNS and confirms that it runs the settings of its files. Reload passes the methods
 * to tryReloadMethods together with notTakenUp, which waits for the server to answer and then
 * compares its running values with a fresh reading of the configuration. If no method succeeds
 * though one ran, a last ping tells whether the server is down.
 */
#include "dns/powerdns/restart.h"

#include <vector>

#include <fmt/format.h>

#include "dns/powerdns/conf_syntax.h"
#include "dns/reload_methods.h"
#include "logging/logging.h"
#include "support/checked_run.h"

namespace vodarurer::dns::powerdns {

namespace {

// Why the server cannot be said to run the configuration's settings;
// nothing when it does, or when there is no pdns_control to ask.
std::optional<std::string> notTakenUp(const support::System& system, const std::string& confPath,
                                      const ServerReading& reading, RestartMemory& memory) {
  auto answering = waitAnswering(system);
  // Two levels of answer: no value means there is no pdns_control, so the restart goes
  // unconfirmed, while false means the server stayed silent.
  if (!answering) return std::nullopt;
  if (!*answering) return "PowerDNS does not answer pdns_control rping";
  auto current = askCurrentConfig(system.runner);
  if (!current.ok() && unknownCommand(current)) {
    // The flag lives in the caller's memory, so repeated restarts log this once.
    if (!memory.toldRpingOnly) {
      logging::write("[pdns][reload] this pdns_control knows no current-config: a restart is confirmed by "
                     "pdns_control rping alone");
      memory.toldRpingOnly = true;
    }
    return std::nullopt;
  }
  if (!current.ok()) {
    return "cannot read the running settings (pdns_control current-config): " +
           support::runFailure(current, kControlDeadline).message();
  }
  auto expected = readEffectiveSettings(confPath, reading);
  if (!expected) return "cannot read the configuration: " + expected.error().message();
  return runsOtherwise(*expected, listedValues(current.output), true);
}

}  // namespace

std::optional<bool> waitAnswering(const support::System& system, std::chrono::nanoseconds wait) {
  auto control = system.runner.lookPath("pdns_control");
  if (!control) return std::nullopt;
  const auto until = system.clock.now() + std::chrono::duration_cast<support::Clock::TimePoint::duration>(wait);
  while (true) {
    auto ping = system.runner.run(*control, {"rping"},
                                  {.deadline = kControlDeadline, .capture = support::Capture::stdoutOnly});
    if (ping.ok() && ping.output.find("PONG") != std::string::npos) return true;
    // Checked after the ping, so a wait of zero still asks once. A ping begun just before the end
    // may run past it by up to its own deadline.
    if (system.clock.now() >= until) return false;
    system.clock.sleepFor(kAnswerPoll);
  }
}

ReloadResult Reload(const support::System& system, const std::string& confPath, const ServerReading& reading,
                    RestartMemory& memory) {
  static const std::vector<ReloadMethod> methods = {
      {"systemctl", "restart", "pdns"},
      {"systemctl", "restart", "pdns.service"},
      {"pdns_control", "reload"},
  };
  const ReloadAttempts attempts = tryReloadMethods(system.runner, "[pdns][reload]", methods, kRestartDeadline,
                                                   [&] { return notTakenUp(system, confPath, reading, memory); });
  ReloadResult result{.applied = attempts.succeeded};
  // Every restart that returned has had its wait for an answer already.
  if (!attempts.succeeded && attempts.anyRan) {
    auto answering = waitAnswering(system, std::chrono::seconds(0));
    // Without pdns_control the state is unknown and is not reported as down.
    result.serverDown = answering.has_value() && !*answering;
  }
  return result;
}

}  // namespace vodarurer::dns::powerdns
