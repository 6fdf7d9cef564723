#pragma once

#include <chrono>
#include <optional>
#include <string_view>

// Tells the service manager how the daemon is doing, as libsystemd's
// sd_notify does (a datagram to the socket NOTIFY_SOCKET names, so that the
// program needs no libsystemd): ready, a one-line status, watchdog
// keep-alives, stopping.
// Outside a service (no NOTIFY_SOCKET) every call does nothing. A failed
// send is logged once; the daemon goes on either way.
namespace vodarurer::sdnotify {

void ready();
// Newlines would end the status early: they become blanks.
void status(std::string_view line);
void watchdog();
void stopping();

// The watchdog time-out set for this process (WATCHDOG_USEC, and
// WATCHDOG_PID when present naming this process); nothing when the
// watchdog is off.
std::optional<std::chrono::microseconds> watchdogTimeout();

}  // namespace vodarurer::sdnotify
