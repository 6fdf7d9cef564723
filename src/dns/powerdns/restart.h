#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "dns/powerdns/conf_syntax.h"
#include "dns/powerdns/control.h"
#include "support/system.h"

// Makes PowerDNS take up an edited pdns.conf. The server reads the file only
// when it starts, so only a restart counts; and a restart counts only when
// the server afterwards answers and runs the file's settings:
// `pdns_control reload` answers "Ok" and re-reads nothing.
namespace vodarurer::dns::powerdns {

// A restart waits for a slow start-up under systemd; beyond this it is
// taken as hung.
inline constexpr std::chrono::seconds kRestartDeadline{120};
// How long a restarted server has to answer.
inline constexpr std::chrono::seconds kAnswerWait{15};
inline constexpr std::chrono::milliseconds kAnswerPoll{250};

struct ReloadResult {
  bool applied = false;     // a method restarted the server and it runs the file's settings
  bool serverDown = false;  // a method ran and the server no longer answers
};

// What restarts remember between them.
struct RestartMemory {
  // An older pdns_control knows no current-config: a restart is then
  // confirmed by rping alone, which is said once.
  bool toldRpingOnly = false;
};

// Tries "systemctl restart pdns", "systemctl restart pdns.service" and
// "pdns_control reload", in this order, skipping those not installed, until
// one is confirmed: the server answers and runs the settings of the
// configuration as `reading` reads it. Every attempt is logged.
ReloadResult Reload(const support::System& system, const std::string& confPath, const ServerReading& reading,
                    RestartMemory& memory);

// Whether the server answers `pdns_control rping` within the wait (one try
// when it is zero). Nothing when pdns_control is not installed.
std::optional<bool> waitAnswering(const support::System& system, std::chrono::nanoseconds wait = kAnswerWait);

}  // namespace vodarurer::dns::powerdns
