// The notifications reach a socket bound like the service manager's.
#include "sdnotify/sdnotify.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include "logging/logging.h"
#include "testutil/notify_socket.h"
#include "testutil/scoped_env.h"
#include "testutil/tempdir.h"

using namespace vodarurer;
using namespace std::chrono_literals;
using testutil::NotifySocket;
using testutil::ScopedEnv;
using testutil::TempDir;

// All four messages are sent before the first is read, so their order is checked along with their
// text. The socket has to be bound before the first send.
TEST(SdNotify, EachMessageArrivesAsTheServiceManagerReadsIt) {
  TempDir dir;
  NotifySocket manager(dir.file("notify"));
  ScopedEnv socket("NOTIFY_SOCKET", manager.path());

  sdnotify::ready();
  // A newline separates assignments in this protocol, so the one in the text must become a space
  // or "second line" would be read as an assignment of its own.
  sdnotify::status("12 zones\nsecond line");
  sdnotify::watchdog();
  sdnotify::stopping();
  EXPECT_EQ(manager.receive(), "READY=1");
  EXPECT_EQ(manager.receive(), "STATUS=12 zones second line");
  EXPECT_EQ(manager.receive(), "WATCHDOG=1");
  EXPECT_EQ(manager.receive(), "STOPPING=1");
}

TEST(SdNotify, NothingHappensOutsideAServiceAndAFailedSendIsLoggedOnce) {
  {
    ::unsetenv("NOTIFY_SOCKET");
    logging::Capture log;
    sdnotify::ready();
    EXPECT_TRUE(log.lines().empty());
  }
  TempDir dir;
  // The variable names a path where no socket is bound, so both sends fail, and the second failure
  // adds no line to the log.
  ScopedEnv socket("NOTIFY_SOCKET", dir.file("nobody-listens"));
  logging::Capture log;
  sdnotify::ready();
  sdnotify::watchdog();
  ASSERT_EQ(log.lines().size(), 1u);
  EXPECT_TRUE(log.lines()[0].starts_with("[systemd] cannot notify the service manager: sd_notify: ")) << log.text();
}

TEST(SdNotify, WatchdogTimeoutIsThisProcesssOnly) {
  const std::string self = std::to_string(::getpid());
  // The value is in microseconds: 5000000 is 5 s. It counts only if the pid is this process's own,
  // and a value that is not a number means no watchdog.
  struct Case {
    const char* usec;
    std::string pid;
    std::optional<std::chrono::microseconds> want;
  } cases[] = {
      {"5000000", self, 5s},
      {"5000000", std::to_string(::getpid() + 1), std::nullopt},
      {"", "", std::nullopt},
      {"soon", "", std::nullopt},
  };
  for (const auto& c : cases) {
    ScopedEnv usec("WATCHDOG_USEC", c.usec);
    ScopedEnv pid("WATCHDOG_PID", c.pid);
    EXPECT_EQ(sdnotify::watchdogTimeout(), c.want) << c.usec << " pid " << c.pid;
  }
}
