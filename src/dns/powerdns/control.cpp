/*
 * Runs pdns_control to learn what the live server holds and to make it take up changed zones. Each
 * command goes through control, which applies the shared deadline and captures both output streams
 * together. The questions turn a failure into an empty answer, while the zone commands turn it
 * into an error through checked. runsOtherwise itself runs nothing: it compares the settings the
 * caller passes in.
 */
#include "dns/powerdns/control.h"

#include <array>
#include <set>

#include <fmt/format.h>

#include "support/checked_run.h"

namespace vodarurer::dns::powerdns {

namespace {

support::CommandResult control(const support::ProcessRunner& runner, const std::vector<std::string>& args) {
  return runner.run("pdns_control", args, {.deadline = kControlDeadline, .capture = support::Capture::combined});
}

// Zone management's wording: the command line, how it ended, what it said.
Status checked(const std::vector<std::string>& args, const support::CommandResult& result) {
  // The args must be the ones that were run, since the error text quotes them.
  auto output = support::checkedOutput(result, kControlDeadline, support::commandWording("pdns_control", args));
  if (!output) return std::unexpected(output.error());
  return {};
}

// A list's items without order or repeats: the server keeps a list as
// written, so what it runs shows the items of the file's text.
std::set<std::string> comparable(std::string_view value) {
  const std::vector<std::string> items = splitItems(value);
  return {items.begin(), items.end()};
}

// A switch left out here would be compared as a list in runsOtherwise, where "yes" and "on" would
// count as different values.
bool isSwitch(std::string_view key) {
  return key == "primary" || key == "master" || key == "disable-axfr" || key == "allow-unsigned-notify";
}

}  // namespace

support::CommandResult askCurrentConfig(const support::ProcessRunner& runner) {
  return control(runner, {"current-config"});
}

std::optional<SettingValues> runningSettings(const support::ProcessRunner& runner) {
  if (!runner.lookPath("pdns_control")) return std::nullopt;
  auto current = askCurrentConfig(runner);
  if (!current.ok()) return std::nullopt;
  SettingValues values = listedValues(current.output);
  // A successful exit alone does not prove that settings were listed, so a key expected in the
  // listing is asked for as well.
  if (!values.contains("allow-axfr-ips")) return std::nullopt;
  return values;
}

std::optional<std::string> runsOtherwise(const EffectiveSettings& files, const SettingValues& running,
                                         bool setByFiles) {
  std::vector<std::string_view> keys(kManagedKeys.begin(), kManagedKeys.end());
  keys.insert(keys.end(), {"master", "only-notify"});
  for (auto key : keys) {
    if (setByFiles && !files.sets(key)) continue;
    auto it = running.find(key);
    const std::string_view want = files.valueOf(key);
    const std::string_view runs = it == running.end() ? std::string_view() : std::string_view(it->second);
    // The server runs "primary=yes" for "master=yes".
    const bool same = key == "primary"  ? pdnsSwitchOn(runs) == primaryOn(files)
                      : key == "master" ? true
                      : isSwitch(key)   ? pdnsSwitchOn(runs) == pdnsSwitchOn(want)
                                        : comparable(runs) == comparable(want);
    // A key the server does not list counts as a difference only when the caller asked about the
    // keys the files set.
    if (!same && (it != running.end() || setByFiles)) {
      return fmt::format("PowerDNS still runs {}={} (the configuration sets {})", key, runs, want);
    }
  }
  return std::nullopt;
}

bool unknownCommand(const support::CommandResult& result) {
  return result.output.find("Unknown command") != std::string::npos;
}

Status rediscoverZones(const support::ProcessRunner& runner) {
  const std::vector<std::string> args = {"rediscover"};
  return checked(args, control(runner, args));
}

Status refreshZone(const support::ProcessRunner& runner, const std::string& zone) {
  // The zone must be known to the server before it can be reloaded, so a failure here ends the
  // sequence.
  if (auto found = rediscoverZones(runner); !found) return found;
  const std::vector<std::string> reload = {"bind-reload-now", zone};
  if (auto reloaded = control(runner, reload); !reloaded.ok() && !unknownCommand(reloaded)) {
    return checked(reload, reloaded);
  }
  // Purged last: answers cached from the old data before the reload would otherwise stay. The "$"
  // extends the purge to the names below the zone.
  const std::vector<std::string> purge = {"purge", zone + "$"};
  return checked(purge, control(runner, purge));
}

}  // namespace vodarurer::dns::powerdns
