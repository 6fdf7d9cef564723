#pragma once

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>

#include "dns/bind/zone_service.h"
#include "testutil/fake_clock.h"
#include "testutil/fake_runner.h"
#include "testutil/faulty_files.h"
#include "testutil/scoped_env.h"
#include "testutil/tempdir.h"

namespace vodarurer::testutil {

// A BIND configuration in a temporary folder with the service's three
// places moved into it, tools answered by a fake runner, and the clock
// stopped at 2025-03-15 08:30:00 UTC.
class ServiceFixture : public ::testing::Test {
 public:
  ServiceFixture();

  // The service as the command line builds it, over this fixture.
  dns::bind::ZoneService service();

  // Every file below the folder (path relative to it, content) except the
  // backups and the action log, which a failed command may leave behind.
  std::map<std::string, std::string> files() const;
  std::string actionLog() const;
  // What the service ran besides its look at the process table for the
  // running named: the tools it drives, and their command lines.
  std::vector<FakeRunner::Call> tools() const;
  std::vector<std::string> toolLines() const;

  TempDir dir;
  FakeRunner runner;
  FaultyFiles fileSystem;  // the machine's, within the folder; a test may refuse writes
  FixedWallClock clock{1742027400};  // 2025-03-15 08:30:00 UTC
  config::Config cfg;
  std::string conf, includePath, zoneDir;

 private:
  ScopedEnv includeEnv_, zoneDirEnv_, actionLogEnv_;
};

// The two scopes, short enough for tables of cases.
inline constexpr dns::manage::ZoneScope kManaged = dns::manage::ZoneScope::managed;
inline constexpr dns::manage::ZoneScope kWhole = dns::manage::ZoneScope::wholeConfiguration;

// The stopped clock's UTC stamp in backup and set-aside names.
inline constexpr const char* kStamp = "20250315-083000";

}  // namespace vodarurer::testutil
