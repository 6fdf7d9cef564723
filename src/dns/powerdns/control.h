#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "dns/powerdns/conf_syntax.h"
#include "dns/powerdns/server_defaults.h"
#include "support/error.h"
#include "support/exec.h"
#include "support/runner.h"

// The running server, asked through pdns_control.
namespace vodarurer::dns::powerdns {

// pdns_control asks the server through its control socket, which answers
// at once or not at all.
inline constexpr std::chrono::seconds kControlDeadline{10};

// pdns_control's answer to a command the server does not know.
bool unknownCommand(const support::CommandResult& result);

// `pdns_control current-config`: every setting the running server holds.
support::CommandResult askCurrentConfig(const support::ProcessRunner& runner);

// What the running server holds, as current-config lists it; nothing when
// pdns_control is not installed, cannot reach the server, or knows no such
// command.
std::optional<SettingValues> runningSettings(const support::ProcessRunner& runner);

// Where the running server holds another value than the files give, of the
// settings that serve slaves (those the block writes, only-notify and the
// older name "master"; switches by whether they are on, lists by their
// items): "PowerDNS still runs key=value (the configuration sets value)".
// With `setByFiles`, only the keys the files set count. Nothing when the
// server runs the files' values.
std::optional<std::string> runsOtherwise(const EffectiveSettings& files, const SettingValues& running,
                                         bool setByFiles = false);

// Makes the running server serve the zone as its backend now holds it:
// "rediscover" takes up zones added or removed (the server keeps a list of
// its zones, refreshed only every few minutes, and the bind backend re-reads
// its named.conf), "bind-reload-now" a zone file the bind backend serves
// (other backends do not know the command), and a purge of the zone's
// cached answers ("purge <zone>$") drops what the server answered before.
// Fails as zone management words its commands ("command failed:
// pdns_control [purge example.com$]: exit status 1: ..."), or when it is
// not installed.
Status refreshZone(const support::ProcessRunner& runner, const std::string& zone);

// "rediscover" alone: the zones added or removed since the server last
// looked.
Status rediscoverZones(const support::ProcessRunner& runner);

}  // namespace vodarurer::dns::powerdns
