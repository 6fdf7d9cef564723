// The notifications reach a socket bound like the service manager's.
#include "sdnotify/sdnotify.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstddef>
#include <cstring>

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

TEST(SdNotify, EachMessageArrivesAsTheServiceManagerReadsIt) {
  TempDir dir;
  // The socket has to be bound before the first notification, as a datagram sent to a path without
  // a listener fails.
  NotifySocket manager(dir.file("notify"));
  ScopedEnv socket("NOTIFY_SOCKET", manager.path());

  sdnotify::ready();
  // A newline separates assignments in the notification protocol, so the one inside the text has
  // to become a space or the second line would be read as an assignment.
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
    // Without NOTIFY_SOCKET the process is not run by a service manager. That is normal, so
    // nothing is logged.
    logging::Capture log;
    sdnotify::ready();
    EXPECT_TRUE(log.lines().empty());
  }
  TempDir dir;
  ScopedEnv socket("NOTIFY_SOCKET", dir.file("nobody-listens"));
  logging::Capture log;
  // Both sends fail, but one line is logged: a watchdog message repeated for the life of the
  // daemon would otherwise fill the log.
  sdnotify::ready();
  sdnotify::watchdog();
  ASSERT_EQ(log.lines().size(), 1u);
  EXPECT_TRUE(log.lines()[0].starts_with("[systemd] cannot notify the service manager: sd_notify: ")) << log.text();
}

TEST(SdNotify, WatchdogTimeoutIsThisProcesssOnly) {
  const std::string self = std::to_string(::getpid());
  struct Case {
    // Microseconds as text: "5000000" is 5 s. It counts when the pid is this process's own.
    // Another pid, or text that is not a number, gives no time-out.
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

TEST(SdNotify, AnAbstractSocketNameIsReached) {
  const std::string name = "vodarurer-notify-test-" + std::to_string(::getpid());
  const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(fd, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // An abstract name starts with a zero byte, which the zeroed struct supplies, so the name goes
  // in from the second byte.
  std::memcpy(address.sun_path + 1, name.data(), name.size());
  // The length has to end with the name, because trailing zero bytes would count as part of an
  // abstract name.
  ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address),
                   socklen_t(offsetof(sockaddr_un, sun_path) + 1 + name.size())),
            0);
  {
    ScopedEnv socket("NOTIFY_SOCKET", "@" + name);
    sdnotify::ready();
  }
  char buffer[64] = {};
  pollfd p{fd, POLLIN, 0};
  // Waits up to 5 s, so that a lost message fails the test instead of blocking recv for good.
  ASSERT_EQ(::poll(&p, 1, 5000), 1);
  EXPECT_EQ(std::string(buffer, std::size_t(::recv(fd, buffer, sizeof buffer, 0))), "READY=1");
  ::close(fd);
}
