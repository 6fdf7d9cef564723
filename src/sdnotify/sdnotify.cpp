/*
 * Sends the daemon's state as one assignment per message, and reads the watchdog time-out that the
 * service manager set.
 */
#include "sdnotify/sdnotify.h"

#include <systemd/sd-daemon.h>

#include <atomic>
#include <string>

#include "logging/logging.h"
#include "support/error.h"

namespace vodarurer::sdnotify {

namespace {

void send(const std::string& message) {
  static std::atomic<bool> warned{false};
  int rc = sd_notify(0, message.c_str());
  // sd_notify returns a negative errno on failure and 0 without a socket; exchange lets a single
  // thread log.
  if (rc < 0 && !warned.exchange(true)) {
    logging::write("[systemd] cannot notify the service manager: " + Error::fromErrno("sd_notify", -rc).message());
  }
}

}  // namespace

void ready() { send("READY=1"); }

void status(std::string_view line) {
  std::string message = "STATUS=";
  for (char c : line) message.push_back(c == '\n' || c == '\r' ? ' ' : c);
  send(message);
}

void watchdog() { send("WATCHDOG=1"); }

void stopping() { send("STOPPING=1"); }

std::optional<std::chrono::microseconds> watchdogTimeout() {
  std::uint64_t usec = 0;
  // The 0 leaves the watchdog variables in the environment, so later calls still find them.
  if (sd_watchdog_enabled(0, &usec) <= 0 || usec == 0) return std::nullopt;
  return std::chrono::microseconds(usec);
}

}  // namespace vodarurer::sdnotify
