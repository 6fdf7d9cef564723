/*
 * Checks what the DNS action log writes to its file and what goes to the process log instead. The
 * file's path comes from an environment variable, which each test sets before it builds the
 * ActionLog, and a fixed clock makes the time stamps comparable. An accepted action leaves a line
 * in the file alone; a rejected request leaves one in both; a file that cannot be used leaves one
 * in the process log.
 */
#include "dns/manage/action_log.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "logging/logging.h"
#include "testutil/fake_clock.h"
#include "testutil/scoped_env.h"
#include "testutil/tempdir.h"

namespace manage = vodarurer::dns::manage;
using namespace vodarurer::testutil;
using namespace std::chrono_literals;

namespace {

const FixedWallClock kClock{1742027400};  // 2025-03-15 08:30:00 UTC

}  // namespace

// One entry is one line, whatever the details hold: a path from the
// environment or a tool's output in an error never splits an entry or a
// process-log line.
TEST(ActionLog, OneLinePerEntryAndQuotedRejections) {
  // action and details feed logAction, rawZone and err the rejection after it. file is the
  // expected text of both entries together, logged the one process-log line.
  struct Case {
    std::string action, details, rawZone, err;
    std::string file, logged;
  } cases[] = {
      {"add-zone", "zone=a.test file=/z ttl=3600 ns_ip= force=false", "bad zone\"", "zone contains whitespace",
       "2025-03-15T08:30:00Z action=add-zone zone=a.test file=/z ttl=3600 ns_ip= force=false\n"
       "2025-03-15T08:30:00Z action=reject-zone-request action=add-zone reason=zone-validation-failed "
       "raw_zone=\"bad zone\\\"\" err=\"zone contains whitespace\"\n",
       "[dns-manage] rejected zone request action=add-zone reason=zone-validation-failed zone=\"bad zone\\\"\" "
       "err=zone contains whitespace"},
      {"managed-include-update", "path=/etc/a\n2025-03-15T08:30:00Z action=forged entries=1", "a\x1b[2J",
       "bad\n[dns-manage] forged",
       "2025-03-15T08:30:00Z action=managed-include-update path=/etc/a\\n2025-03-15T08:30:00Z action=forged "
       "entries=1\n"
       "2025-03-15T08:30:00Z action=reject-zone-request action=add-zone reason=zone-validation-failed "
       "raw_zone=\"a\\x1b[2J\" err=\"bad\\n[dns-manage] forged\"\n",
       "[dns-manage] rejected zone request action=add-zone reason=zone-validation-failed zone=\"a\\x1b[2J\" "
       "err=bad\\n[dns-manage] forged"},
  };
  for (const auto& c : cases) {
    TempDir dir;
    // The folders log/dns do not exist yet in the fresh directory, so the first entry has to
    // create them.
    ScopedEnv env(manage::kActionLogEnv, dir.file("log/dns/actions.log"));
    vodarurer::logging::Capture log;
    manage::ActionLog actions(manage::Locations(false), {.wallClock = kClock});
    actions.logAction(c.action, c.details);
    // In the file both zone and error are quoted. In the process log the error has no quotes, but
    // its line feed still becomes a backslash and n, which keeps the entry on one line.
    actions.logRejectedZoneRequest("add-zone", c.rawZone, "zone-validation-failed", vodarurer::Error(c.err));
    EXPECT_EQ(readAll(dir.file("log/dns/actions.log")), c.file);
    EXPECT_EQ(log.lines(), std::vector<std::string>{c.logged});
  }
}

// Two failures at different steps: a directory sits where the file should be, and a relative path
// is refused in strict mode. The blocks end each environment setting before the next begins.
TEST(ActionLog, ProblemsOnlyReachTheProcessLog) {
  TempDir dir;
  ::mkdir(dir.file("actions.log").c_str(), 0755);
  vodarurer::logging::Capture log;
  {
    ScopedEnv env(manage::kActionLogEnv, dir.file("actions.log"));
    manage::ActionLog(manage::Locations(false), {.wallClock = kClock}).logAction("bump-serial", "zone=a.test");
  }
  {
    ScopedEnv env(manage::kActionLogEnv, "relative.log");
    manage::ActionLog(manage::Locations(true), {.wallClock = kClock}).logAction("bump-serial", "zone=a.test");
  }
  EXPECT_EQ(log.lines(),
            (std::vector<std::string>{
                "[dns-manage] action log destination rejected: refusing write to non-regular destination: " +
                    dir.file("actions.log"),
                "[dns-manage] action log path rejected: MOOR_DNS_ACTION_LOG must be an absolute path in strict "
                "mode: relative.log"}));
}
