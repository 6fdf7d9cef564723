// `vodarurer status` over a status file in memory: the ages it tells are
// those of the system's wall clock, whatever the machine's says.
#include "cmd/status_command.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>

#include <nlohmann/json.hpp>

#include "status/rfc3339.h"
#include "testutil/fake_clock.h"
#include "testutil/memory_files.h"

using namespace vodarurer;
using namespace std::chrono_literals;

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
  EXPECT_EQ(cmd::runStatus({}, out, err, "/run/test", system), 0) << err.str();
  EXPECT_NE(out.str().find(" (5s ago)\n"), std::string::npos) << out.str();
  EXPECT_NE(out.str().find(" (1h0m0s ago)\n"), std::string::npos) << out.str();
  EXPECT_NE(out.str().find("last sync:   "), std::string::npos) << out.str();
  EXPECT_NE(out.str().find(" (20s ago)\n"), std::string::npos) << out.str();

  std::ostringstream line;
  EXPECT_EQ(cmd::runStatus({"--check"}, line, err, "/run/test", system), 2);
  EXPECT_EQ(line.str().substr(0, line.str().find(" |")),
            "VODARURER CRITICAL - daemon not running (pid 4194304); BIND, 42 zones, last sync 20s ago");
}
