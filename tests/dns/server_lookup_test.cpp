// The running server, asked after on every tick: the process table is read
// again only when the server found is gone or changed, or when none was
// found a while ago; a process passed over is told of once.
#include "dns/server_lookup.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "logging/logging.h"
#include "testutil/fake_clock.h"
#include "testutil/fake_processes.h"
#include "testutil/fake_runner.h"
#include "testutil/memory_files.h"

namespace dns = vodarurer::dns;
using namespace std::chrono_literals;
using namespace vodarurer::testutil;

namespace {

struct Host {
  FakeRunner runner;
  MemoryFiles files;
  FakeProcesses processes{runner, files};
  FakeClock clock;
  dns::ServerLookup lookup{{.runner = runner, .clock = clock, .files = files}, dns::EngineKind::bind};

  void named(int pid, const FakeProcess& process = {}) { processes.add("named", pid, {"named"}, "/", "/", process); }
  // The id of the server found a tick later.
  int tick() {
    clock.advance(30s);
    const auto& found = lookup.find([](const dns::ServerProcess&) { return true; });
    return found ? found->pid : 0;
  }
  long pgreps() const {
    const auto& calls = runner.calls();
    return std::count_if(calls.begin(), calls.end(), [](const auto& c) { return c.line().starts_with("pgrep "); });
  }
};

}  // namespace

TEST(ServerLookup, TheServerFoundIsKeptWhileItRuns) {
  Host host;
  host.named(300);
  for (int i = 0; i < 120; i++) ASSERT_EQ(host.tick(), 300);
  EXPECT_EQ(host.pgreps(), 1) << "an hour of ticks while it runs";

  host.processes.end(300);  // a restart: the new server has a new id
  host.named(410);
  EXPECT_EQ(host.tick(), 410);
  EXPECT_EQ(host.pgreps(), 2);

  host.processes.end(410);  // another process under the same id
  host.named(410, {.started = 7});
  EXPECT_EQ(host.tick(), 410);
  EXPECT_EQ(host.pgreps(), 3);
  EXPECT_EQ(host.tick(), 410);
  EXPECT_EQ(host.pgreps(), 3);

  // What it tells of itself is judged again each time: once it is no
  // longer the real server, it is let go at once.
  vodarurer::logging::Capture log;
  host.named(410, {.uid = 1000, .started = 7});
  EXPECT_EQ(host.tick(), 0);
  EXPECT_EQ(host.pgreps(), 4);
  EXPECT_TRUE(log.contains("[bind] passing over process 410 named \"named\": it runs as uid 1000, not as root"));
}

TEST(ServerLookup, WithNoServerTheTableIsReadAgainAfterTenSeconds) {
  Host host;
  const auto& none = host.lookup.find([](const dns::ServerProcess&) { return true; });
  EXPECT_FALSE(none);
  host.named(300);
  host.clock.advance(9s);
  EXPECT_FALSE(host.lookup.find([](const dns::ServerProcess&) { return true; })) << "the look is still fresh";
  EXPECT_EQ(host.pgreps(), 1);
  host.clock.advance(1s);
  EXPECT_TRUE(host.lookup.find([](const dns::ServerProcess&) { return true; }));
  EXPECT_EQ(host.pgreps(), 2);
}

// A process passed over is told of the first time it is met, however often
// the table is read again; a new process under its id is told of again. A
// real server started after it is found.
TEST(ServerLookup, AProcessPassedOverIsToldOfOnce) {
  Host host;
  vodarurer::logging::Capture log;
  host.named(200, {.uid = 1000});
  for (int i = 0; i < 5; i++) EXPECT_EQ(host.tick(), 0);
  EXPECT_EQ(host.pgreps(), 5);
  const std::string told = "[bind] passing over process 200 named \"named\": it runs as uid 1000, not as root";
  EXPECT_EQ(log.lines().size(), 1u) << log.text();
  EXPECT_TRUE(log.contains(told));

  host.processes.end(200);
  host.named(200, {.uid = 1000, .started = 5});
  EXPECT_EQ(host.tick(), 0);
  EXPECT_EQ(log.lines().size(), 2u) << log.text();

  host.named(900);
  EXPECT_EQ(host.tick(), 900);
  EXPECT_EQ(host.tick(), 900);
  EXPECT_EQ(log.lines().size(), 2u) << log.text();
}

// The engine's own choice among the real servers: the first chosen, in the
// order of ids; a reason it gives passes a process over as the rule does.
TEST(ServerLookup, TheEngineChoosesAmongTheRealServers) {
  Host host;
  vodarurer::logging::Capture log;
  host.named(300);
  host.named(400);
  host.named(500);
  const auto& found = host.lookup.find([](const dns::ServerProcess& p) -> vodarurer::Result<bool> {
    if (p.pid == 300) return vodarurer::fail("its -t root /x is not the root it runs in (/)");
    return p.pid != 400;
  });
  ASSERT_TRUE(found);
  EXPECT_EQ(found->pid, 500);
  EXPECT_EQ(log.lines(), std::vector<std::string>{"[bind] passing over process 300 named \"named\": its -t root /x is "
                                                  "not the root it runs in (/)"})
      << log.text();
}
