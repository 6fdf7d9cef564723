#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "dns/engine_kind.h"
#include "dns/process_table.h"
#include "support/runner.h"
#include "support/system.h"

// Which engine the process table says runs on this host.
namespace vodarurer::dns {

// The engine that runs, or nothing after the last attempt: a process named
// exactly "named" or "pdns_server" (a name that merely contains "bind",
// such as rpcbind's, is no BIND). BIND is tested first, so a host running
// both reports BIND. attempts below 1 mean 6; a wait that is not positive
// means 10 s.
std::optional<EngineKind> DetectDNSServer(const support::System& system, int attempts,
                                          std::chrono::nanoseconds wait);

}  // namespace vodarurer::dns
