#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "support/clock.h"
#include "support/file_system.h"

// Where in each interval this daemon's beats fall. Daemons started at the
// same moment (a fleet after a power cut, or restarted by one configuration
// run) would otherwise beat in step for ever and meet at the controller in
// the same second. Each takes a fixed share of the interval from what
// identifies its machine and its controller, as systemd's FixedRandomDelay
// does: spread evenly over a fleet, the same for one server at every start.
namespace vodarurer::agent {

// What identifies the machine: /etc/machine-id, else D-Bus's copy of it,
// else the host name.
std::string machineIdentity(const support::FileSystem& files);

// A share of the interval in [0, interval), from a hash of both.
std::chrono::milliseconds beatOffset(std::string_view machine, std::string_view controller,
                                     std::chrono::seconds interval);

// Beats fall on start + offset + k × interval. The first is start + offset,
// or start + interval without an offset: never later than without one.
support::Clock::TimePoint firstBeat(support::Clock::TimePoint start, std::chrono::milliseconds offset,
                                    std::chrono::seconds interval);

}  // namespace vodarurer::agent
