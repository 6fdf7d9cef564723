// `vodarurer status` over a status file in memory: the ages it tells are
// those of the system's wall clock, whatever the machine's says.
#include "cmd/status_command.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>

#include <nlohmann/json.hpp>

#include "propagation/status_member.h"
#include "status/rfc3339.h"
#include "testutil/fake_clock.h"
#include "testutil/memory_files.h"

using namespace vodarurer;
using namespace std::chrono_literals;

// The clock stands still, so an age is exactly what was subtracted from now, however long the test
// takes.
TEST(StatusCommand, AgesAreTheSystemWallClocks) {
  testutil::FixedWallClock wallClock;
  testutil::MemoryFiles files;
  const auto ago = [&](std::chrono::seconds age) { return status::rfc3339(wallClock.now() - age); };
  // Process numbers stay below the kernel's highest pid_max, 2^22: the
  // daemon is not running.
  files.files["/run/test/vodarurer-status.json"] = nlohmann::json{{"backend", "BIND"},
                                                                  {"interval_seconds", 60},
                                                                  {"last_sync_at", ago(20s)},
                                                                  {"local_zones", 42},
                                                                  {"pid", std::uint64_t(1) << 22},
                                                                  {"started_at", ago(3600s)},
                                                                  {"updated_at", ago(5s)},
                                                                  {"version", "v"}}
                                                       .dump();
  const support::System system{.files = files, .wallClock = wallClock};
  std::ostringstream out, err;
  // The plain summary exits with 0 even though the daemon is not running; only --check below turns
  // that into an exit code.
  EXPECT_EQ(cmd::runStatus({}, out, err, "/run/test", system), 0) << err.str();
  EXPECT_NE(out.str().find(" (5s ago)\n"), std::string::npos) << out.str();
  // 3600 seconds are written with all three units, 1h0m0s, whereas ages below a minute show
  // seconds alone.
  EXPECT_NE(out.str().find(" (1h0m0s ago)\n"), std::string::npos) << out.str();
  EXPECT_NE(out.str().find("last sync:   "), std::string::npos) << out.str();
  EXPECT_NE(out.str().find(" (20s ago)\n"), std::string::npos) << out.str();

  std::ostringstream line;
  // Exit codes follow the convention of monitoring plugins: 2 is critical, and 3, in the next
  // test, is unknown.
  EXPECT_EQ(cmd::runStatus({"--check"}, line, err, "/run/test", system), 2);
  // Compares only the text before " |", where the performance data begins; the pid shown is 2^22 =
  // 4194304.
  EXPECT_EQ(line.str().substr(0, line.str().find(" |")),
            "VODARURER CRITICAL - daemon not running (pid 4194304); BIND, 42 zones, last sync 20s ago");
}

// The propagation check's line in the summary, and its threshold for --check.
TEST(StatusCommand, ThePropagationCheckAndItsThreshold) {
  testutil::FixedWallClock wallClock;
  testutil::MemoryFiles files;
  // The numbers have to agree with each other, as nothing here works them out: 2 zones at 1 slave
  // are 2 pairs, one in sync and one missing, which leaves 1 problem zone. Its 360 seconds appear
  // both as the worst lag and as the age of the problem, and both read 6m0s.
  propagation::Summary found;
  found.checkedAt = wallClock.now() - 30s;
  found.zones = 2;
  found.slaves = {{.slave = "192.0.2.2"}};
  propagation::countOf(found.pairs, propagation::PairState::inSync) = 1;
  propagation::countOf(found.pairs, propagation::PairState::missing) = 1;
  found.problemZones = 1;
  found.worstLag = 360s;
  found.problems = {{.zone = "a.example", .slave = "192.0.2.2", .state = propagation::PairState::missing,
                     .since = wallClock.now() - 360s, .reason = "REFUSED"}};
  // The member is made by propagation::statusMember and stored under its own key, so the test
  // follows the summary through JSON and back. Backend and last sync are left out, and the summary
  // must cope without them.
  files.files["/run/test/vodarurer-status.json"] =
      nlohmann::json{{"interval_seconds", 60},     {"pid", std::uint64_t(1) << 22},
                     {"updated_at", status::rfc3339(wallClock.now())},
                     {propagation::kStatusKey, propagation::statusMember(found)}}
          .dump();
  const support::System system{.files = files, .wallClock = wallClock};
  std::ostringstream out, err;
  EXPECT_EQ(cmd::runStatus({}, out, err, "/run/test", system), 0) << err.str();
  EXPECT_NE(out.str().find("\npropagation: 2 zones at 1 slave: 1 in sync, 1 missing; 1 problem zone, worst lag 6m0s: "
                           "a.example missing (REFUSED) at 192.0.2.2 for 6m0s\n"),
            std::string::npos)
      << out.str();

  // Gives each check a fresh stream, so a line never holds the output of the check before it.
  const auto check = [&](const std::vector<std::string>& args) {
    std::ostringstream line;
    const int exit = cmd::runStatus(args, line, err, "/run/test", system);
    return std::pair(exit, line.str());
  };
  auto [exit, line] = check({"--check"});
  EXPECT_EQ(exit, 2);
  EXPECT_TRUE(line.starts_with("VODARURER CRITICAL - daemon not running (pid 4194304), 1 zone not served current "
                               "by every slave; "))
      << line;
  // Performance data reads value;warning;critical;minimum. Without the flag the threshold is 1,
  // and 1 problem zone already reaches it; the lag is reported without a threshold.
  EXPECT_NE(line.find(" problem_zones=1;1;;0 worst_lag=360s;;;0\n"), std::string::npos) << line;
  // With a threshold of 2, one problem zone is too few to be mentioned in the verdict, but the
  // measured value stays in the performance data beside the new threshold.
  std::tie(exit, line) = check({"--check", "--problem-zones", "2"});
  EXPECT_EQ(line.find("not served current"), std::string::npos) << line;
  EXPECT_NE(line.find(" problem_zones=1;2;;0 "), std::string::npos) << line;
  // A negative threshold is refused with the unknown exit code, and the message is the whole line,
  // without performance data.
  std::tie(exit, line) = check({"--check", "--problem-zones=-1"});
  EXPECT_EQ(exit, 3);
  EXPECT_EQ(line, "VODARURER UNKNOWN - --problem-zones (-1) must be 0 or more\n");
}
