#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <utility>

#include "dns/engine_kind.h"
#include "dns/server_process.h"
#include "support/system.h"

namespace vodarurer::dns {

// The running server of an engine, looked for in the process table (one
// pgrep) only when the process found before is gone or changed, or, when
// none was found, once the last look is kRelook old: a steady tick starts
// no process. The process found is judged again, from /proc alone, each
// time it is asked for, so that one that has changed (another program,
// another user, other folders) is let go at once.
//
// Every process of the engine's name is judged by the one rule of
// realServerProcess; one that fails is passed over, with a line in the log
// the first time that process is met:
//   [bind] passing over process 4242 named "named": it runs as uid 1000, not as root or bind
// Of those that pass, the engine's choice says which one is its server.
class ServerLookup {
 public:
  // How long a look that found nothing holds.
  static constexpr std::chrono::seconds kRelook{10};

  // How closely the real server process is the one the engine looks for
  // (the one that reads its configuration): 0 when it is not, and of
  // several, the closest is taken. An error passes it over too, with that
  // reason.
  using Choice = std::function<Result<unsigned>(const ServerProcess&)>;

  ServerLookup(const support::System& system, EngineKind engine);
  ServerLookup(const ServerLookup&) = delete;
  ServerLookup& operator=(const ServerLookup&) = delete;

  // The server: of those that pass the rule, the one chosen most closely,
  // the first in the order of process ids among equals; nothing when none
  // is chosen.
  const std::optional<ServerProcess>& find(const Choice& chosen);

 private:
  // Whether the process found before is still that process, still the
  // real server and still the one chosen (what it tells of itself
  // brought up to date).
  bool holds(const Choice& chosen);
  void look(const Choice& chosen);

  support::System system_;
  EngineKind engine_;
  std::optional<support::Account> account_;  // the engine's account, read at each look
  std::optional<ServerProcess> found_;
  std::optional<support::Clock::TimePoint> lookedAt_;
  // The processes passed over and told of already, by id and start: only
  // those the latest look still met are kept.
  std::set<std::pair<int, std::uint64_t>> toldOf_;
};

}  // namespace vodarurer::dns
